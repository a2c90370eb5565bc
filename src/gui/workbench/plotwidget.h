#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

// A small time plot of one value, painted by hand (a chart library would be far heavier for one line): the
// samples of the last span (default three minutes), the time running from left to right, the value axis
// fitted to the samples shown, with their lowest and highest value written at the left.
class PlotWidget : public QWidget
{
    Q_OBJECT

public:
    struct Sample
    {
        QDateTime time;
        double value = 0;
    };

    explicit PlotWidget(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    void setSpan(int seconds);
    int span() const { return m_spanSeconds; }

    // Adds a sample; samples older than the span before the newest are dropped.
    void addSample(const QDateTime& time, double value);
    void clear();
    const QList<Sample>& samples() const { return m_samples; }

    QSize sizeHint() const override { return {400, 140}; }
    QSize minimumSizeHint() const override { return {160, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Sample> m_samples;
    QString m_title;
    int m_spanSeconds = 180;
};

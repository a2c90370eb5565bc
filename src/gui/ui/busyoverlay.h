#pragma once

#include <QWidget>

class BusyIndicator;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

// A rounded badge with a spinner and a text in the top-right corner of its parent. It fades in
// when work starts, shows the outcome and fades out two seconds after the outcome.
class BusyOverlay : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyOverlay)

public:
    static constexpr int kMargin = 12;
    static constexpr int kFadeMs = 180;
    static constexpr int kResultMs = 2000;

    explicit BusyOverlay(QWidget* parent = nullptr);

    void showBusy(const QString& text);
    void showResult(bool success, const QString& text);
    void fadeIn();
    void fadeOut();
    void reposition();

    BusyIndicator* indicator() const { return m_indicator; }
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(const QString& text);
    void animateTo(double opacity);

    BusyIndicator* m_indicator;
    QLabel* m_label;
    QGraphicsOpacityEffect* m_effect;
    QPropertyAnimation* m_animation;
    QTimer* m_hideTimer;
};

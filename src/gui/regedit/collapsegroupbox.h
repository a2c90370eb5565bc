#pragma once

#include <QGroupBox>

// A checkable group box that folds its content away when unchecked; the check indicator is an
// arrow.
class CollapseGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollapseGroupBox)

public:
    explicit CollapseGroupBox(QWidget* parent = nullptr);

    void enableInterraction(bool enabled);

signals:
    void onResize();

public slots:
    void setCollapsed(bool collapsed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_interactionEnabled = true;
};

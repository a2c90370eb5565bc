#pragma once

#include <QTimer>
#include <QWidget>

// A 16 x 16 spinner that turns into a check mark or a cross when the work ends.
class BusyIndicator : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyIndicator)

public:
    enum State { Idle = 0, Busy = 1, Success = 2, Failure = 3 };

    static constexpr int kSize = 16;
    static constexpr int kSpinIntervalMs = 16;
    static constexpr int kStepDegrees = 8;
    static constexpr int kAutoResetMs = 900;

    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void start();
    void finish(bool success, bool autoReset);
    void reset();

    int state() const { return m_state; }
    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    // Members, yet children of the indicator (a member is destroyed before the base class
    // deletes its children, and leaves the child list when it is).
    QTimer m_spinTimer;
    QTimer m_resetTimer;
    int m_state = Idle;
    int m_angle = 0;
};

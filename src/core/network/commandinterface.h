#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

// Runs external command-line programs one at a time, in the order requested, each under the
// time-out configured as command_timeout_ms. Every caller gets a future of (success, text):
// success is true only for a command that ran to its end with exit code 0; the text is its
// decoded output, or the reason it failed. Every command and its outcome is logged.
//
// The object belongs to the thread that created it; runCommand is called there and the futures
// complete there.
class CommandInterface : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandInterface)

public:
    using Outcome = std::pair<bool, QString>;

    struct Request
    {
        QString program;
        QList<QString> arguments;
        std::shared_ptr<QPromise<Outcome>> promise;
    };

    explicit CommandInterface(const QString& program, QObject* parent = nullptr);
    ~CommandInterface() override;

    QFuture<Outcome> runCommand(const QString& program, const QList<QString>& arguments);
    QFuture<Outcome> runCommand(const QList<QString>& arguments);

    // Kills the running command; its request completes with "Command was aborted".
    void abort();

    // Console output in the system's OEM code page (here: the local 8-bit encoding) as text.
    static QString decodeOutput(const QByteArray& bytes);

    void processCommands();

public slots:
    void processFinished();

private:
    void onTimeout();
    void onErrorOccurred(QProcess::ProcessError error);

    QProcess m_process;
    QTimer m_timer;
    QString m_defaultProgram;
    QList<Request> m_queue;
    int status = 0;  // 0 ran (then its exit code), -1 timed out, -2 aborted, -3 execution error, -4 not started
    unsigned int m_timeoutInUse = 0;
    QElapsedTimer m_stopwatch;
    bool starting = false;
    bool failurePending = false;
};

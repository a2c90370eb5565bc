/*
 * Works off a queue of commands with a single QProcess. runCommand() appends a request with its
 * promise, processCommands() starts the head of the queue when the process is idle, and
 * processFinished() takes that request off, completes its promise and starts the next. `status`
 * carries the reason for the end to processFinished(): abort() and onTimeout() set it and then
 * kill the process, and the finished signal does the rest.
 */
#include "network/commandinterface.h"
#include "base/logging.h"

#include "settings/config.h"

#include <QDebug>

#include <limits>

CommandInterface::CommandInterface(const QString& program, QObject* parent)
    : QObject(parent)
    , m_defaultProgram(program)
{
    // Error output arrives in the same text as normal output, so a caller whose command failed
    // finds the program's own message in the outcome.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);  // never before the time-out it reports
    connect(&m_process, &QProcess::finished, this, &CommandInterface::processFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &CommandInterface::onErrorOccurred);
    connect(&m_timer, &QTimer::timeout, this, &CommandInterface::onTimeout);
}

CommandInterface::~CommandInterface()
{
    // The process must not report back into an object that is going away; the promises of the
    // requests still queued are released unfinished, which cancels their futures.
    m_process.disconnect(this);
    m_timer.stop();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QFuture<CommandInterface::Outcome> CommandInterface::runCommand(const QString& program, const QList<QString>& arguments)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    m_queue.append(Request{program, arguments, std::move(promise)});
    processCommands();
    return future;
}

QFuture<CommandInterface::Outcome> CommandInterface::runCommand(const QList<QString>& arguments)
{
    return runCommand(m_defaultProgram, arguments);
}

void CommandInterface::abort()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    status = -2;
    m_timer.stop();
    m_process.kill();
}

void CommandInterface::processCommands()
{
    // The request that failed to start is still at the head of the queue and the process is idle,
    // so without this test a new runCommand() would start it a second time.
    if (failurePending)
        return;
    if (m_process.state() != QProcess::NotRunning || m_queue.isEmpty())
        return;
    status = 0;
    const Request& request = m_queue.first();
    qCInfo(lcNetwork).nospace() << "Executing command: " << request.program << " " << request.arguments;

    m_process.setProgram(request.program);
    m_process.setArguments(request.arguments);
    starting = true;
    m_stopwatch.restart();
    m_process.start(QIODevice::ReadWrite);
    starting = false;

    // A start that fails at once brings no finished signal, so the request is completed by hand.
    // onErrorOccurred() may have put -3 into `status` by now; -4 replaces it.
    if (m_process.state() == QProcess::NotRunning) {
        status = -4;
        processFinished();
        return;
    }
    // Read now: a change of the setting applies from the next command on.
    m_timeoutInUse = Configuration::get().command_timeout_ms();
    m_timer.start(int(qMin<unsigned int>(m_timeoutInUse, unsigned(std::numeric_limits<int>::max()))));
}

void CommandInterface::onTimeout()
{
    status = -1;
    m_process.kill();  // the process then finishes, which completes the request
}

void CommandInterface::onErrorOccurred(QProcess::ProcessError error)
{
    // Killing the process is reported as an error too; a -1 or -2 set before the kill must survive
    // it, or a time-out or abort would be shown as an execution error.
    if (status == 0)
        status = -3;
    m_timer.stop();
    if (error == QProcess::FailedToStart && !starting) {
        // Reported after start() returned: no finished signal follows, so the request is
        // completed from the event loop; nothing else starts meanwhile.
        failurePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                failurePending = false;
                status = -4;
                processFinished();
            },
            Qt::QueuedConnection);
    }
}

void CommandInterface::processFinished()
{
    m_timer.stop();
    if (m_queue.isEmpty())
        return;
    const Request request = m_queue.takeFirst();

    QString text;
    switch (status) {
    case 0:
        text = decodeOutput(m_process.readAll());
        // From here on `status` is the exit code: a program that ends with 3 gives a failed
        // outcome whose text is its output.
        status = m_process.exitCode();
        break;
    case -4:
        text = QStringLiteral("Unable to start ") + request.program + QStringLiteral(": ") + m_process.errorString();
        break;
    case -3:
        text = QStringLiteral("Error occurred during command execution: ") + m_process.errorString();
        break;
    case -2:
        text = QStringLiteral("Command was aborted");
        break;
    default:
        text = QStringLiteral("Command took longer than %1 ms and was killed (see Settings > Command timeout)")
                   .arg(m_timeoutInUse);
        break;
    }
    const qint64 elapsed = m_stopwatch.elapsed();

    if (status != 0) {
        qCWarning(lcNetwork) << "Command Error :" << request.program << request.arguments << "-> (" << status
                             << ") after" << elapsed << "ms" << text;
    } else {
        qCInfo(lcNetwork) << "Command finished:" << request.program << "with exit code" << status << "after" << elapsed
                          << "ms";
    }

    request.promise->addResult(Outcome{status == 0, text});
    // Continuations launched as Sync run inside this call and may call runCommand() again. The
    // request has left the queue and the output has been read by then, so a command started there
    // disturbs neither; processCommands() below then finds the process busy and returns.
    request.promise->finish();

    processCommands();
}

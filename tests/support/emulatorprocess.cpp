#include "emulatorprocess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <cstdlib>

namespace testsupport {

namespace {

QString emulatorPath()
{
#ifdef TARVIK_EMULATOR_PATH
    return QStringLiteral(TARVIK_EMULATOR_PATH);
#else
    return QString();
#endif
}

}  // namespace

EmulatorProcess::EmulatorProcess(QStringList extraArgs) : extraArgs_(std::move(extraArgs))
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
}

EmulatorProcess::~EmulatorProcess()
{
    stop();
}

bool EmulatorProcess::start()
{
    const QString program = emulatorPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        qWarning("EmulatorProcess: the emulator executable is not available (%s)", qPrintable(program));
        return false;
    }
    if (process_.state() != QProcess::NotRunning)
        return false;

    if (dir_.isEmpty()) {
        QByteArray pattern("/tmp/te-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            qWarning("EmulatorProcess: mkdtemp failed");
            return false;
        }
        dir_ = QString::fromLocal8Bit(pattern);
    }

    process_.start(program, QStringList{QStringLiteral("--dir"), dir_} + extraArgs_);
    if (!process_.waitForStarted(10000)) {
        qWarning("EmulatorProcess: cannot start %s: %s", qPrintable(program), qPrintable(process_.errorString()));
        return false;
    }

    QByteArray output;
    QDeadlineTimer deadline(10000);
    while (!output.contains("listening")) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            qWarning("EmulatorProcess: the emulator did not start listening: %s %s", output.constData(),
                     process_.readAllStandardError().constData());
            stop();
            return false;
        }
        process_.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
        output += process_.readAllStandardOutput();
    }
    qputenv("TARVIK_DEVICE_DIR", dir_.toLocal8Bit());
    return true;
}

void EmulatorProcess::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        control(QStringLiteral("quit"));
        if (!process_.waitForFinished(5000)) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    if (!dir_.isEmpty()) {
        QDir(dir_).removeRecursively();
        dir_.clear();
    }
}

QString EmulatorProcess::deviceDir() const
{
    return dir_;
}

QString EmulatorProcess::control(const QString& line)
{
    if (dir_.isEmpty())
        return QStringLiteral("error emulator not started");
    QLocalSocket socket;
    socket.connectToServer(QDir(dir_).filePath(QStringLiteral("control")));
    if (!socket.waitForConnected(5000))
        return QStringLiteral("error cannot connect to the emulator: ") + socket.errorString();
    QByteArray request = line.toUtf8();
    request.replace('\n', ' ');
    socket.write(request + '\n');
    socket.waitForBytesWritten(5000);

    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains('\n') && timer.elapsed() < 10000) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100)) {
            answer += socket.readAll();
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            continue;
        }
        answer += socket.readAll();
    }
    const qsizetype end = answer.indexOf('\n');
    if (end < 0 && answer.isEmpty())
        return QStringLiteral("error no answer from the emulator");
    QString reply = QString::fromUtf8(end < 0 ? answer : answer.left(end));
    if (reply.endsWith(QLatin1Char('\r')))
        reply.chop(1);
    return reply;
}

QString EmulatorProcess::netshDir() const
{
    const QString program = emulatorPath();
    if (program.isEmpty())
        return QString();
    return QFileInfo(program).absolutePath() + QStringLiteral("/bin");
}

}  // namespace testsupport

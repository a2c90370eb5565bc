#include "emulatorprocess.h"

#include "clirun.h"

#include "core/paths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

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

// The number of an "ok N" reply, else kNoValue.
unsigned registerValue(const QString& reply)
{
    bool ok = false;
    const unsigned value = reply.startsWith(QLatin1String("ok ")) ? reply.mid(3).toUInt(&ok, 0) : 0;
    return ok && value <= 0xFFFF ? value : EmulatorProcess::kNoValue;
}

}  // namespace

EmulatorProcess::EmulatorProcess(QStringList extraArgs)
    : extraArgs_(std::move(extraArgs))
{
    // Standard output carries the "listening" line; standard error goes straight to the test's, so that a
    // chatty emulator can never block on a full pipe.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setReadChannel(QProcess::StandardOutput);
    // Should the test process die without stopping it, the emulator ends too (Linux).
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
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
        // In memory where the machine has it: the emulator keeps its registry in files it writes safely (each
        // write synced to the disk), and on a disk busy with builds one sync can take seconds, which would make
        // every test that changes the registry wait on the disk.
        QByteArray pattern(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? "/dev/shm/te-XXXXXX"
                                                                              : "/tmp/te-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            qWarning("EmulatorProcess: mkdtemp failed");
            return false;
        }
        dir_ = QString::fromLocal8Bit(pattern);
    }

    process_.start(program, QStringList{QStringLiteral("--dir"), dir_} + extraArgs_);
    if (!process_.waitForStarted(kProgramBoundMs)) {
        qWarning("EmulatorProcess: cannot start %s: %s", qPrintable(program), qPrintable(process_.errorString()));
        return false;
    }

    QByteArray output;
    // A bound for an emulator that never comes up, not a measure of its start: as generous as the bound on the
    // programs the tests run.
    QDeadlineTimer deadline(kProgramBoundMs);
    while (!output.contains("listening")) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            qWarning("EmulatorProcess: the emulator did not start listening (%s): %s",
                     process_.state() == QProcess::NotRunning ? "it ended" : "no answer within the bound",
                     output.constData());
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
    QString error;
    const QString reply = emu::controlExchange(dir_, line, kProgramBoundMs, &error);
    return error.isEmpty() ? reply : QStringLiteral("error ") + error;
}

unsigned EmulatorProcess::phy(int adapter, unsigned reg)
{
    return registerValue(control(QStringLiteral("phy %1 %2").arg(adapter).arg(reg)));
}

unsigned EmulatorProcess::mmd(int adapter, int devad, unsigned reg)
{
    return registerValue(control(QStringLiteral("mmd %1 %2 %3").arg(adapter).arg(devad).arg(reg)));
}

QStringList EmulatorProcess::phySteps(bool otherCalls)
{
    const QString reply = control(QStringLiteral("trace"));
    if (!reply.startsWith(QLatin1String("ok")))
        return {reply};
    QStringList steps;
    QString lastWrite;
    for (const QString& entry : reply.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = entry.split(QLatin1Char(':'));
        if (f.size() >= 4 && f[0] == QLatin1String("11")) {
            steps << QStringLiteral("W%1=0x%2").arg(f[2]).arg(f[3].toUInt(), 4, 16, QLatin1Char('0'));
            lastWrite = f[2];
            continue;
        }
        if (f.size() >= 3 && f[0] == QLatin1String("10")) {
            if (lastWrite != f[2])
                steps << QStringLiteral("R%1").arg(f[2]);
        } else if (otherCalls) {
            steps << entry;
        }
        lastWrite.clear();
    }
    return steps;
}

QString EmulatorProcess::netshDir() const
{
    const QString program = emulatorPath();
    if (program.isEmpty())
        return QString();
    return QFileInfo(program).absolutePath() + QStringLiteral("/bin");
}

}  // namespace testsupport

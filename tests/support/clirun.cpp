/*
 * Runs a command-line program to its end or to a time bound and keeps its exit status and output
 * for a test to check. runCli hands a process that ended in time to finishedRun, which drains both
 * streams; describe and json then work on the stored text alone.
 */
#include "clirun.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace testsupport {

QString CliRun::describe() const
{
    // Both texts go into one arg call, so a "%3" printed by the program is not taken for a
    // placeholder.
    return QStringLiteral("status %1\nstdout: %2\nstderr: %3").arg(status).arg(out, err);
}

QJsonObject CliRun::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), qPrintable(out));
    return document.object();
}

CliRun finishedRun(QProcess& process)
{
    CliRun run;
    // An exit code means something only after a normal exit.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun runCli(const QString& program, const QStringList& arguments, const std::function<void(QProcess&)>& setUp,
              int boundMs)
{
    QProcess process;
    if (setUp)
        setUp(process);
    process.start(program, arguments);
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(3000);
        CliRun run;
        run.err = QStringLiteral("%1 did not finish within %2 ms (%3): %4")
                      .arg(program)
                      .arg(boundMs)
                      .arg(process.errorString(), arguments.join(QLatin1Char(' ')));
        return run;
    }
    return finishedRun(process);
}

}  // namespace testsupport

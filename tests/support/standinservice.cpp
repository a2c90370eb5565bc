/*
 * Runs a child program whose first output line says whether it is ready, and which is told to end
 * by closing its input.
 */
#include "standinservice.h"

#include <QTest>

namespace testsupport {

bool StandinService::start(const QString& program, const QString& accessDir, const QString& sysfsPath,
                           const QStringList& dongles)
{
    // Set before the launch, so that stop() also cleans up after a start that failed.
    m_started = true;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program,
                    QStringList{QStringLiteral("--dir"), accessDir, QStringLiteral("--sysfs"), sysfsPath} + dongles);
    if (!m_process.waitForStarted())
        return false;
    // A child that ends early stops the wait too, rather than using up the 20 seconds.
    const bool said =
        QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 20000);
    return said && m_process.readLine().trimmed() == "listening";
}

void StandinService::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_process.closeWriteChannel();  // the stand-in ends with its standard input
    if (!m_process.waitForFinished(20000))
        m_process.kill();
    if (QTest::currentTestFailed())
        qWarning("access service log:\n%s", m_process.readAllStandardError().constData());
}

}  // namespace testsupport

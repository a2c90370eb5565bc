#pragma once

// The access service over the stand-in kernel (tarvik-access-standin) as a child process of a test: it serves
// dongles of a sysfs tree the test builds, on an access folder of the test's own, and ends with its standard
// input.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class StandinService
{
public:
    StandinService() = default;
    ~StandinService() { stop(); }
    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    // Starts `program` on `accessDir` for the dongles ("INTERFACE:PHY_ADDRESS") of the sysfs tree at
    // `sysfsPath`, and waits until it says it listens; false when it did not.
    bool start(const QString& program, const QString& accessDir, const QString& sysfsPath, const QStringList& dongles);
    // Closes its standard input and waits for it to end (killed when it does not); its log goes to the test's
    // output when the current test failed.
    void stop();

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};

}  // namespace testsupport

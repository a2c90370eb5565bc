#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs the dongle emulator (tarvik-emulator) on a short private device directory for one test.
class EmulatorProcess
{
public:
    explicit EmulatorProcess(QStringList extraArgs = {});  // extra command-line arguments
    ~EmulatorProcess();                                    // stops it, removes the private directory
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    bool start();  // short private dir (mkdtemp under /tmp), runs TARVIK_EMULATOR_PATH with --dir,
                   // waits (<= 10 s) for the "listening" line; sets TARVIK_DEVICE_DIR in this process
    void stop();   // quits the emulator and waits for it; safe to call twice
    QString deviceDir() const;
    QString control(const QString& line);  // one control exchange; returns the reply line ("ok …"/"error …")
    // A PHY register of a dongle, read without side effects (a read that clears bits clears nothing here);
    // kNoValue, which no 16-bit register holds, when the emulator does not answer with one.
    static constexpr unsigned kNoValue = 0x10000;
    unsigned phy(int adapter, unsigned reg);
    unsigned mmd(int adapter, int devad, unsigned reg);
    // The PHY exchanges since the last "trace clear", oldest first: "W13=0x001f" for a write (the driver's read back
    // of the written register belongs to it and is not listed), "R14" for a read. Other driver calls are listed as
    // the trace names them with `otherCalls`, else left out. The reply alone when it is not "ok".
    QStringList phySteps(bool otherCalls = false);
    QString netshDir() const;  // folder holding the netsh stand-in

private:
    QStringList extraArgs_;
    QString dir_;
    QProcess process_;
};

}  // namespace testsupport

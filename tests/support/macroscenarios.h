#pragma once

// Macros run against the emulator (adapter 0) by both the engine test and the headless runner test,
// so that both see the same results, and the steps the macro tests build them from.

#include "macros/macro.h"
#include "macros/macrorunner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Failure messages of QCOMPARE name the registers.
inline char* toString(const MacroRunner::WrittenRegister& reg)
{
    return qstrdup(QStringLiteral("(%1, %2, %3)").arg(reg.selector).arg(reg.address).arg(reg.value).toUtf8());
}

namespace scenarios {

inline Macro::Data read(qint32 selector, quint16 address, std::optional<quint16> expected = std::nullopt)
{
    Macro::Data data;
    data.setType(Macro::Read);
    data.setSelector(selector);
    data.setAddress(address);
    if (expected) {
        data.setCompare(true);
        data.setCompareValue(*expected);
    }
    return data;
}

inline Macro::Data write(qint32 selector, quint16 address, quint16 value, bool verify = false)
{
    Macro::Data data;
    data.setType(Macro::Write);
    data.setSelector(selector);
    data.setAddress(address);
    data.setValue(value);
    data.setVerify(verify);
    return data;
}

// Reads until the bits of `mask` hold `value`, for at most `timeoutMs`.
inline Macro::Data poll(qint32 selector, quint16 address, quint16 mask, quint16 value, quint16 timeoutMs)
{
    Macro::Data data;
    data.setType(Macro::Poll);
    data.setSelector(selector);
    data.setAddress(address);
    data.setMask(mask);
    data.setCompareValue(value);
    data.setTimeout(timeoutMs);
    return data;
}

// A masked compare or poll step on PLCA Control 0 (MMD 31, 0xCA01), whose enable bit 15 is the field the tests
// of these steps look at.
inline Macro::Data maskedStep(Macro::Operation type, quint16 mask, quint16 value, quint16 timeout = 0)
{
    Macro::Data data;
    data.setType(type);
    data.setSelector(31);
    data.setAddress(0xCA01);
    data.setMask(mask);
    data.setCompareValue(value);
    if (type == Macro::Poll)
        data.setTimeout(timeout);
    return data;
}

inline Macro::Data delay(quint32 ms)
{
    Macro::Data data;
    data.setType(Macro::Delay);
    data.setDelay(ms);
    return data;
}

inline Macro macro(const QString& name, const QList<Macro::Data>& actions)
{
    Macro m;
    m.setName(name);
    m.setData(actions);
    return m;
}

struct Scenario
{
    QString name;
    QStringList setup;  // emulator control commands before the run
    QList<Macro::Data> actions;
    QList<MacroRunner::WrittenRegister> written;
    QString failedAction;  // empty: the run completes
    QString message;
    QString trace;   // the device exchanges of the run ("ok ..."); empty: not checked
    bool mismatch;   // the failure was a value that differed, not an access that failed
    QString result;  // how the run of the macro "Scenario" ended, as the user is told
};

// A write is the driver's write and its read-back. Register 18 of the emulated PHY is read-write, register 2
// (identifier, 0x5A9F) read-only; 31.0xCA00 is the PLCA map identifier 0x0A10 (read-only), 31.0xCA02 a
// read-write PLCA register.
inline QList<Scenario> all()
{
    const QString readBackOfId = QStringLiteral("Read back failed, expected 4660 but read 23199");
    return {
        {"no actions", {}, {}, {}, {}, {}, "ok", false, "Macro Scenario done"},
        {"written list",
         {},
         {write(0, 20, 5), write(0, 20, 7), write(-1, 22, 1)},
         {{0, 20, 7}, {-1, 22, 1}},
         {},
         {},
         "ok 11:0:13:0 10:0:13 11:0:14:20 10:0:14 11:0:13:16384 10:0:13 11:0:14:5 10:0:14 "
         "11:0:13:0 10:0:13 11:0:14:20 10:0:14 11:0:13:16384 10:0:13 11:0:14:7 10:0:14 11:0:22:1 10:0:22",
         false,
         "Macro Scenario done"},
        {"clause 45 compare and verify",
         {},
         {read(31, 0xCA00, 0x0A10), write(31, 0xCA02, 0x0803, true), delay(20)},
         {{31, 0xCA02, 0x0803}},
         {},
         {},
         {},
         false,
         "Macro Scenario done"},
        {"comparison failure",
         {"phy-write 0 18 3"},
         {read(-1, 18, 5), write(-1, 18, 1)},
         {},
         "Read at 18 and compare to 0x0005",
         "Comparison failed, expected 5 but read 3",
         "ok 10:0:18",
         true,
         "Macro Scenario failed at step 1 of 2"},
        {"verify failure stops the run",
         {},
         {write(-1, 18, 9), write(-1, 2, 0x1234, true), write(-1, 18, 1)},
         {{-1, 18, 9}},
         "Write 0x1234 to 2 and verify",
         readBackOfId,
         "ok 11:0:18:9 10:0:18 11:0:2:4660 10:0:2 10:0:2",
         true,
         "Macro Scenario failed at step 2 of 3"},
        {"clause 45 verify finds another value",
         {},
         {write(31, 0xCA00, 0x1234, true), write(-1, 18, 1)},
         {},
         "Write 0x1234 to 31.0xCA00 and verify",
         QStringLiteral("Read back failed, expected 4660 but read 2576"),
         {},
         true,
         "Macro Scenario failed at step 1 of 2"},
        {"access failure",
         {"fault status 1 1"},
         {read(-1, 2), write(-1, 18, 1)},
         {},
         "Read at 2",
         "Unable to read register due to: Access failed",
         "ok 10:0:2",
         false,
         "Macro Scenario failed at step 1 of 2"},
    };
}

}  // namespace scenarios

/*
 * Runs text commands against the emulated driver and registry and answers each with one line that
 * starts with "ok" or "error". It keeps the two in step: adding an adapter also installs it in the
 * registry, and its power options are copied from there when it is added and again at each replug.
 * Disabling takes an adapter away at once, while enabling brings it back later through a timer.
 * Generation numbers in pendingReplug_ tell a current timer from an outdated one. setUp clears the
 * registry before it adds the first adapters.
 */
#include "core/emulator.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace emu {

namespace {

// Only the 0x prefix selects hexadecimal: "0x1F" is 31, while "010" is decimal 10. Signs such as
// "-1" and a bare "0x" are refused.
bool parseNumber(const QString& text, quint32& value)
{
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toUInt(&ok, 16);
    else
        value = text.toUInt(&ok, 10);
    return ok;
}

bool parseIndex(const QString& text, int& index)
{
    quint32 value = 0;
    // The index is written only on success. The highest one accepted is 95.
    if (!parseNumber(text, value) || value > quint32(EmulatedAdapter::kMaxIndex))
        return false;
    index = int(value);
    return true;
}

// Leaves the output untouched when the word is not known. Callers rely on this when they pass a
// member directly, so a mistyped command does not change the setting.
bool parseSwitch(const QString& text, bool& on)
{
    if (text == QLatin1String("on") || text == QLatin1String("up")) {
        on = true;
        return true;
    }
    if (text == QLatin1String("off") || text == QLatin1String("down")) {
        on = false;
        return true;
    }
    return false;
}

// The rest of `line` after the first `words` words (for names that may contain spaces).
QString restOfLine(const QString& line, int words)
{
    // Works on the raw line because the split words have lost their spacing: skipping 3 words of
    // "adapter add 3 Lab  Net" gives "Lab  Net" with both spaces. With too few words the result is
    // empty.
    qsizetype pos = 0;
    const QString text = line.trimmed();
    for (int i = 0; i < words; ++i) {
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
        while (pos < text.size() && !text.at(pos).isSpace())
            ++pos;
    }
    return text.mid(pos).trimmed();
}

QString ok(const QString& value = {})
{
    // An empty value gives a plain "ok" without a trailing space.
    return value.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + value;
}

QString error(const QString& text)
{
    return QStringLiteral("error ") + text;
}

QString noAdapter(int index)
{
    return error(QStringLiteral("no adapter %1").arg(index));
}

const QString kUsage = QStringLiteral("bad arguments, see the emulator's README for the control commands");

}  // namespace

Emulator::Emulator(const QString& deviceDir, PhyModel::Clock clock, QObject* parent)
    : QObject(parent)
    , deviceDir_(deviceDir)
    , clock_(clock)
    , driver_(clock)
    , registry_(QDir(deviceDir).filePath(QString::fromLatin1(kRegistryFileName)))
{}

void Emulator::setUp(const QList<AdapterSetup>& adapters)
{
    registry_.clear();
    // The marker has to go before the adapters are added, since registry writes are dropped while
    // it exists.
    QFile::remove(QDir(deviceDir_).filePath(QString::fromLatin1(kNoAdminFileName)));
    for (const AdapterSetup& setup : adapters)
        addAdapter(setup.index, setup.name);
}

QString Emulator::addAdapter(int index, const QString& name)
{
    // Checked here because the driver would take a known index as a rename and report success.
    if (driver_.adapter(index))
        return error(QStringLiteral("adapter %1 exists").arg(index));
    EmulatedAdapter* adapter = driver_.addAdapter(index, name);
    // Null means the index is out of range. Control commands have checked that already, but the
    // list given to setUp has not been.
    if (!adapter)
        return error(kUsage);
    registry_.installAdapter(*adapter);
    // Must follow the installation, as it reads the options back from the adapter's registry
    // group.
    applyOptions(*adapter);
    return ok();
}

void Emulator::applyOptions(const EmulatedAdapter& adapter)
{
    const QString group = RegistryFile::driverGroup(adapter.driverKey());
    // This is a snapshot. A later registry command changes the stored value, but the effective one
    // stays until the adapter is replugged.
    auto& options = effective_[adapter.index()];
    for (const char* name : {RegistryFile::kSleepPhy, RegistryFile::kSelectiveSuspend}) {
        const QString key = QString::fromLatin1(name);
        options[key] = registry_.value(group, key).toString();
    }
}

QString Emulator::effectiveOption(int index, const QString& name) const
{
    return effective_.value(index).value(name);
}

void Emulator::disableAdapter(EmulatedAdapter& adapter)
{
    // Cancels a replug still under way: its timer fires all the same but no longer finds its
    // generation here.
    pendingReplug_.remove(adapter.index());
    adapter.setPresent(false);
    // Drops the link and zeroes the counters, so the adapter returns with the link down until it
    // is set up again.
    adapter.restart();
}

void Emulator::enableAdapter(EmulatedAdapter& adapter)
{
    // Does nothing if the adapter is there, is already on its way back or is set not to return. A
    // repeated enable therefore does not restart the delay.
    if (adapter.present() || pendingReplug_.contains(adapter.index()) || adapter.noReturn())
        return;
    const int index = adapter.index();
    // Enable, disable and enable again within the delay leave two timers running. The map holds
    // the second one's number, so the first returns without effect and the adapter waits out the
    // full delay.
    const int generation = ++replugGeneration_;
    pendingReplug_[index] = generation;
    // Captures the index and not the adapter, which may be removed before the timer fires. With
    // this as the context object, the timer does nothing once the emulator is destroyed.
    QTimer::singleShot(kReplugDelayMs, this, [this, index, generation] {
        if (pendingReplug_.value(index) != generation)
            return;
        pendingReplug_.remove(index);
        replugged(index);
    });
}

void Emulator::replugged(int index)
{
    EmulatedAdapter* adapter = driver_.adapter(index);
    // Looked at again because noreturn may have been set during the delay. The pending entry is
    // gone by now, so a later enable can start a new attempt.
    if (!adapter || adapter->noReturn())
        return;
    // Done before applyOptions, so that the reset values are the ones this replug takes up.
    if (powersaveReset_) {
        const QString group = RegistryFile::driverGroup(adapter->driverKey());
        registry_.setValue(group, QString::fromLatin1(RegistryFile::kSleepPhy), QStringLiteral("1"));
        registry_.setValue(group, QString::fromLatin1(RegistryFile::kSelectiveSuspend), QStringLiteral("1"));
    }
    applyOptions(*adapter);
    // Set last, so the adapter is listed only once its options are in effect.
    adapter->setPresent(true);
}

QString Emulator::netshState() const
{
    return QStringLiteral("%1 %2").arg(netshGerman_ ? QStringLiteral("de") : QStringLiteral("en"),
                                       netshHang_ ? QStringLiteral("on") : QStringLiteral("off"));
}

QString Emulator::handleControl(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return error(QStringLiteral("empty command"));
    const QString& command = words.at(0);
    // Counts the arguments without the command word, so words.at(argc) is the last one.
    const qsizetype argc = words.size() - 1;

    if (command == QLatin1String("fault")) {
        if (argc < 1)
            return error(kUsage);
        const QString& kind = words.at(1);
        if (kind == QLatin1String("clear") && argc == 1) {
            driver_.clearFaults();
            return ok();
        }
        struct Kind
        {
            const char* name;
            Driver::FaultKind kind;
            bool hasValue;
        };
        static const Kind kinds[] = {
            {"delay", Driver::FaultKind::Delay, true},  {"status", Driver::FaultKind::Status, true},
            {"error", Driver::FaultKind::Error, true},  {"drop", Driver::FaultKind::Drop, false},
            {"short", Driver::FaultKind::Short, false}, {"hang", Driver::FaultKind::Hang, false},
        };
        for (const Kind& k : kinds) {
            if (kind != QLatin1String(k.name))
                continue;
            // Arguments before the optional count: the kind, and the value if it has one. "fault
            // delay 500 3" has fixed = 2 and its count in word 3, "fault drop 2" has fixed = 1 and
            // its count in word 2.
            const qsizetype fixed = k.hasValue ? 2 : 1;
            if (argc < fixed || argc > fixed + 1)
                return error(kUsage);
            quint32 value = 0;
            if (k.hasValue && !parseNumber(words.at(2), value))
                return error(kUsage);
            quint32 count = 0;
            // Zero is refused because setFault takes it as disarm. The upper limit keeps the
            // conversion to int positive.
            if (argc == fixed + 1 && (!parseNumber(words.at(fixed + 1), count) || count == 0 || count > 1000000000u))
                return error(kUsage);
            // Without a count the fault stays until "fault clear".
            driver_.setFault(k.kind, value, argc == fixed + 1 ? int(count) : -1);
            return ok();
        }
        return error(QStringLiteral("unknown fault ") + kind);
    }

    if (command == QLatin1String("adapter")) {
        int index = 0;
        // All adapter actions have the index as their second argument, so it is parsed before the
        // action is looked at.
        if (argc < 2 || !parseIndex(words.at(2), index))
            return error(kUsage);
        const QString& action = words.at(1);
        if (action == QLatin1String("add")) {
            QString name = restOfLine(line, 3);
            // Index 0 becomes "Ethernet 2" by default.
            if (name.isEmpty())
                name = QStringLiteral("Ethernet %1").arg(index + 2);
            return addAdapter(index, name);
        }
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        if (action == QLatin1String("remove") && argc == 2) {
            // Without this, a timer still running could replug a new adapter added under the same
            // index.
            pendingReplug_.remove(index);
            effective_.remove(index);
            driver_.removeAdapter(index);
            return ok();
        }
        if (action == QLatin1String("rename") && argc >= 3) {
            adapter->setName(restOfLine(line, 3));
            // The registry takes the name from the adapter, so the adapter is renamed first.
            registry_.setConnectionName(*adapter);
            return ok();
        }
        bool on = false;
        if (action == QLatin1String("noreturn") && argc == 3 && parseSwitch(words.at(3), on)) {
            // Also stops a replug that is already waiting. Turning it off does not bring the
            // adapter back; that takes another netsh-enable.
            adapter->setNoReturn(on);
            return ok();
        }
        return error(kUsage);
    }

    if (command == QLatin1String("adapters") && argc == 0) {
        QStringList indices;
        // Unplugged adapters are left out here, although the other commands still reach them by
        // index.
        for (int index : driver_.presentIndices())
            indices << QString::number(index);
        return ok(indices.join(QLatin1Char(',')));
    }

    if (command == QLatin1String("link")) {
        int index = 0;
        bool up = false;
        if (argc != 2 || !parseIndex(words.at(1), index) || !parseSwitch(words.at(2), up))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        adapter->setLinkState(up);
        return ok();
    }

    if (command == QLatin1String("admin")) {
        bool on = false;
        if (argc != 1 || !parseSwitch(words.at(1), on))
            return error(kUsage);
        const QString marker = QDir(deviceDir_).filePath(QString::fromLatin1(kNoAdminFileName));
        // The marker's presence means no admin rights, so "on" removes it and "off" creates it.
        if (on) {
            QFile::remove(marker);
        } else {
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly))
                return error(QStringLiteral("cannot create ") + marker);
            file.write("Writes to the emulated registry are dropped while this file exists.\n");
        }
        return ok();
    }

    if (command == QLatin1String("powersave-reset")) {
        if (argc != 1 || !parseSwitch(words.at(1), powersaveReset_))
            return error(kUsage);
        return ok();
    }

    if (command == QLatin1String("plca-coordinator")) {
        int index = 0;
        bool on = false;
        if (argc != 2 || !parseIndex(words.at(1), index) || !parseSwitch(words.at(2), on))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        adapter->phy().setCoordinatorPresent(on);
        return ok();
    }

    if (command == QLatin1String("netsh")) {
        if (argc != 2)
            return error(kUsage);
        if (words.at(1) == QLatin1String("lang")) {
            if (words.at(2) != QLatin1String("en") && words.at(2) != QLatin1String("de"))
                return error(kUsage);
            netshGerman_ = words.at(2) == QLatin1String("de");
            return ok();
        }
        // The flag is only stored here and handed out by netsh-state.
        if (words.at(1) == QLatin1String("hang") && parseSwitch(words.at(2), netshHang_))
            return ok();
        return error(kUsage);
    }

    if (command == QLatin1String("registry") || command == QLatin1String("registry-remove")) {
        const bool remove = command == QLatin1String("registry-remove");
        int index = 0;
        // Setting needs a value, which may contain spaces and so has no upper word count; removing
        // takes exactly the index and the name. The name itself is a single word.
        if (argc < (remove ? 2 : 3) || (remove && argc != 2) || !parseIndex(words.at(1), index))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        const QString group = RegistryFile::driverGroup(adapter->driverKey());
        if (remove)
            registry_.remove(group, words.at(2));
        else
            registry_.setValue(group, words.at(2), restOfLine(line, 3));
        return ok();
    }

    if (command == QLatin1String("phy") || command == QLatin1String("phy-write")) {
        const bool write = command == QLatin1String("phy-write");
        int index = 0;
        quint32 reg = 0;
        quint32 value = 0;
        // The limits on register and value come before the adapter lookup, and they let the value
        // be narrowed to 16 bits below without loss.
        if (argc != (write ? 3 : 2) || !parseIndex(words.at(1), index) || !parseNumber(words.at(2), reg) || reg > 31 ||
            (write && (!parseNumber(words.at(3), value) || value > 0xFFFF)))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        if (write) {
            adapter->phy().write(reg, quint16(value));
            return ok();
        }
        // Answers are decimal even if the request used hexadecimal: 0x1200 comes back as 4608.
        return ok(QString::number(adapter->phy().peek(reg)));
    }

    if (command == QLatin1String("mmd") || command == QLatin1String("mmd-write")) {
        const bool write = command == QLatin1String("mmd-write");
        int index = 0;
        quint32 devad = 0;
        quint32 reg = 0;
        quint32 value = 0;
        // The order is adapter, device, register, value: "mmd 1 3 0x10" reads register 16 of
        // device 3 on adapter 1. The device number is limited to 0 to 31 and the register to 16
        // bits.
        if (argc != (write ? 4 : 3) || !parseIndex(words.at(1), index) || !parseNumber(words.at(2), devad) ||
            devad > 31 || !parseNumber(words.at(3), reg) || reg > 0xFFFF ||
            (write && (!parseNumber(words.at(4), value) || value > 0xFFFF)))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        if (write) {
            adapter->phy().writeMmd(int(devad), quint16(reg), quint16(value));
            return ok();
        }
        return ok(QString::number(adapter->phy().peekMmd(int(devad), quint16(reg))));
    }

    if (command == QLatin1String("trace")) {
        if (argc == 1 && words.at(1) == QLatin1String("clear")) {
            driver_.clearTrace();
            return ok();
        }
        if (argc != 0)
            return error(kUsage);
        // An empty trace gives a plain "ok".
        return ok(driver_.trace().join(QLatin1Char(' ')));
    }

    if (command == QLatin1String("stats")) {
        int index = 0;
        if (argc != 1 || !parseIndex(words.at(1), index))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        QStringList counters;
        // Sends 22 numbers, the 12 transmit counters and then the 10 receive counters. Each call
        // brings the link time up to date by itself, so the two groups can be a moment apart.
        for (quint32 value : adapter->txCounters())
            counters << QString::number(value);
        for (quint32 value : adapter->rxCounters())
            counters << QString::number(value);
        return ok(counters.join(QLatin1Char(',')));
    }

    if (command == QLatin1String("options")) {
        int index = 0;
        if (argc != 1 || !parseIndex(words.at(1), index))
            return error(kUsage);
        if (!driver_.adapter(index))
            return noAdapter(index);
        // Reports the snapshot from the last time the adapter was added or replugged, not what the
        // registry holds now.
        return ok(QStringLiteral("%1=%2 %3=%4")
                      .arg(QLatin1String(RegistryFile::kSleepPhy),
                           effectiveOption(index, QString::fromLatin1(RegistryFile::kSleepPhy)),
                           QLatin1String(RegistryFile::kSelectiveSuspend),
                           effectiveOption(index, QString::fromLatin1(RegistryFile::kSelectiveSuspend))));
    }

    // Used by the netsh stand-in: netsh-find answers "ok INDEX GUID up|down NAME".
    if (command == QLatin1String("netsh-state") && argc == 0)
        return ok(netshState());
    if (command == QLatin1String("netsh-find") && argc >= 1) {
        EmulatedAdapter* adapter = driver_.findByName(restOfLine(line, 1));
        if (!adapter)
            return error(QStringLiteral("no such interface"));
        // The name comes last because it may contain spaces. It is filled in together with the
        // other strings in one arg call, so a "%" sequence inside it is not replaced.
        return ok(QStringLiteral("%1 %2 %3 %4")
                      .arg(adapter->index())
                      .arg(adapter->guid(), adapter->linkState() ? QStringLiteral("up") : QStringLiteral("down"),
                           adapter->name()));
    }
    // Disabling is complete when "ok" is sent. Enabling has only started its delay by then, so a
    // caller has to poll the adapter list to see it return.
    if ((command == QLatin1String("netsh-disable") || command == QLatin1String("netsh-enable")) && argc == 1) {
        int index = 0;
        if (!parseIndex(words.at(1), index))
            return error(kUsage);
        EmulatedAdapter* adapter = driver_.adapter(index);
        if (!adapter)
            return noAdapter(index);
        if (command == QLatin1String("netsh-disable"))
            disableAdapter(*adapter);
        else
            enableAdapter(*adapter);
        return ok();
    }

    if (command == QLatin1String("quit") && argc == 0) {
        // Set before the signal, so a slot that reads the flag already sees it true.
        quitRequested_ = true;
        emit quitRequestedChanged();
        return ok();
    }

    // Commands that test their argument count in the same condition as their name also end here
    // when the count is wrong: "quit now" is answered as an unknown command.
    return error(QStringLiteral("unknown command ") + command);
}

}  // namespace emu

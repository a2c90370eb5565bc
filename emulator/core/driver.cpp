/*
 * Handles request buffers for a set of emulated adapters and injects faults on demand. An exchange
 * takes two steps: beginExchange records the request and turns the armed faults into a plan, then
 * execute applies the plan's error and status or passes the request to dispatch. Delay and action
 * are only handed back in the plan, for the caller to act on. The buffer serves for both input and
 * output, so dispatch reads its fields before a result overwrites them.
 */
#include "core/driver.h"

#include <algorithm>

namespace emu {

using namespace protocol;

namespace {

// Payload and result both start here, right after the four 32-bit header words.
constexpr qsizetype kResultOffset = 16;
constexpr qsizetype kMaxTraceEntries = 100000;
// With a 4096-byte buffer this is (4096 - 16) / 2 - 1 = 2039 units; the one taken off is for the
// terminator.
constexpr qsizetype kMaxTextUnits = (frame::kBufferSize - kResultOffset) / 2 - 1;

void writeText(QByteArray& buffer, const QString& text, qsizetype& resultSize)
{
    // Longer text is cut, not refused. "Ab" is stored as 41 00 62 00 00 00, low byte first, and
    // gives a result size of 6 with the terminator counted.
    const qsizetype units = std::min(text.size(), kMaxTextUnits);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = text.at(i).unicode();
        buffer[kResultOffset + 2 * i] = char(unit & 0xFF);
        buffer[kResultOffset + 2 * i + 1] = char(unit >> 8);
    }
    buffer[kResultOffset + 2 * units] = 0;
    buffer[kResultOffset + 2 * units + 1] = 0;
    resultSize = 2 * (units + 1);
}

template <std::size_t N>
void writeWords(QByteArray& buffer, const std::array<quint32, N>& words, qsizetype& resultSize)
{
    for (std::size_t i = 0; i < N; ++i)
        frame::writeU32(buffer, kResultOffset + 4 * qsizetype(i), words[i]);
    resultSize = qsizetype(4 * N);
}

// Bytes of input a command needs: the header and its payload.
quint32 requiredInput(Command command)
{
    // The 16 header bytes plus a 32-bit payload make 20, plus a 16-bit PHY value 18.
    switch (command) {
    case Command::WriteRegister:
    case Command::SetLinkMode:
    case Command::SetLinkState:
        return 20;
    case Command::WritePhy:
        return 18;
    default:
        return 16;
    }
}

}  // namespace

Driver::Driver(PhyModel::Clock clock)
    : clock_(std::move(clock))
{}

EmulatedAdapter* Driver::adapter(int index)
{
    const auto it = adapters_.find(index);
    return it == adapters_.end() ? nullptr : it->second.get();
}

EmulatedAdapter* Driver::addAdapter(int index, const QString& name)
{
    if (index < 0 || index > EmulatedAdapter::kMaxIndex)
        return nullptr;
    // An index already known keeps its object, and with it its registers and counters; only the
    // name and the presence change. The range check has to come first, because operator[] creates
    // an entry for an index it does not find.
    auto& slot = adapters_[index];
    if (slot) {
        slot->setName(name);
        slot->setPresent(true);
    } else {
        slot = std::make_unique<EmulatedAdapter>(index, name, clock_);
    }
    return slot.get();
}

bool Driver::removeAdapter(int index)
{
    return adapters_.erase(index) > 0;
}

QList<int> Driver::knownIndices() const
{
    QList<int> indices;
    // The map is ordered by index, so the list comes out ascending.
    for (const auto& [index, adapter] : adapters_)
        indices.append(index);
    return indices;
}

QList<int> Driver::presentIndices() const
{
    QList<int> indices;
    for (const auto& [index, adapter] : adapters_) {
        if (adapter->present())
            indices.append(index);
    }
    return indices;
}

EmulatedAdapter* Driver::findByName(const QString& name)
{
    for (const auto& [index, adapter] : adapters_) {
        // If several adapters share a name, the one with the lowest index is found.
        if (adapter->name().compare(name, Qt::CaseInsensitive) == 0)
            return adapter.get();
    }
    return nullptr;
}

void Driver::setFault(FaultKind kind, quint32 value, int count)
{
    Fault& fault = faults_[int(kind)];
    // A count of 0 disarms the fault. Setting a kind again replaces its earlier value and count.
    fault.active = count != 0;
    fault.value = value;
    fault.remaining = count;
}

void Driver::clearFaults()
{
    for (Fault& fault : faults_)
        fault = Fault{};
}

void Driver::record(const frame::Request& request)
{
    // Short requests are traced too; padding to 20 bytes keeps the reads below within the header.
    QByteArray header = request.input.left(20);
    header.append(QByteArray(20 - header.size(), '\0'));
    const quint32 kind = frame::readU32(header, 0);
    const auto command = Command(frame::readU32(header, 4));
    const qint64 adapterIndex = kind == kKindGlobal ? -1 : qint64(qint32(frame::readU32(header, 8)));
    const quint32 argument = frame::readU32(header, 12);
    // An entry is command:adapter:argument, with the payload added for writes. Writing 0x1200 to
    // PHY register 0 of adapter 2 ends in ":2:0:4608". Entries hold no spaces, which the control
    // command that joins them with spaces relies on.
    QString entry = QStringLiteral("%1:%2:%3").arg(quint32(command)).arg(adapterIndex).arg(argument);
    if (command == Command::WriteRegister || command == Command::SetLinkMode || command == Command::SetLinkState)
        entry += QStringLiteral(":%1").arg(frame::readU32(header, 16));
    else if (command == Command::WritePhy)
        entry += QStringLiteral(":%1").arg(quint32(quint8(header[16])) | (quint32(quint8(header[17])) << 8));
    // Drops the oldest entry, so a long run keeps the latest exchanges and memory stays bounded.
    if (trace_.size() >= kMaxTraceEntries)
        trace_.removeFirst();
    trace_.append(entry);
}

Driver::Plan Driver::beginExchange(const frame::Request& request)
{
    Plan plan;
    if (request.controlCode != frame::kControlCode)
        return plan;
    record(request);

    for (int kind = 0; kind < kFaultKinds; ++kind) {
        Fault& fault = faults_[kind];
        if (!fault.active)
            continue;
        switch (FaultKind(kind)) {
        case FaultKind::Delay:
            // Capped at one day, 86400000 ms, which fits an int.
            plan.delayMs = int(std::min<quint32>(fault.value, 24u * 3600u * 1000u));
            break;
        case FaultKind::Status:
            plan.status = fault.value;
            break;
        case FaultKind::Error:
            plan.error = fault.value;
            break;
        case FaultKind::Drop:
            plan.action = std::max(plan.action, Plan::Action::Drop);
            break;
        case FaultKind::Short:
            plan.action = std::max(plan.action, Plan::Action::Short);
            break;
        case FaultKind::Hang:
            plan.action = std::max(plan.action, Plan::Action::Hang);
            break;
        }
        // Each armed fault uses up one count per exchange, even when another fault hides its
        // effect: a drop armed together with a hang still counts down. A count of 2 covers two
        // exchanges, and a negative one is never decremented.
        if (fault.remaining > 0 && --fault.remaining == 0)
            fault = Fault{};
    }
    // Precedence (by the order of Plan::Action): a hang beats a short answer, which beats a drop.
    return plan;
}

Driver::Outcome Driver::execute(const frame::Request& request, const Plan& plan)
{
    Outcome out;
    // Cut or padded to the full buffer size, so the fixed offsets read and written from here on
    // are in bounds whatever the input length.
    out.buffer = request.input.left(frame::kBufferSize);
    out.buffer.append(QByteArray(frame::kBufferSize - out.buffer.size(), '\0'));

    if (request.controlCode != frame::kControlCode) {
        out.systemError = frame::kErrorInvalidFunction;
        return out;
    }
    // An error fault with the success code changes nothing, and the request runs as usual.
    if (plan.error && *plan.error != frame::kErrorSuccess) {
        out.systemError = *plan.error;
        return out;
    }
    const auto command = Command(frame::readU32(out.buffer, 4));
    // Checked ahead of the status fault, so a request that is too short gets a system error even
    // while such a fault is armed.
    if (request.inputLength < requiredInput(command)) {
        out.systemError = frame::kErrorInvalidParameter;
        return out;
    }
    if (plan.status && *plan.status != kStatusSuccess) {
        // The access failed: nothing is carried out, the buffer comes back with the status word.
        frame::writeU32(out.buffer, 8, *plan.status);
        out.bytesReturned = kResultOffset;
        return out;
    }
    qsizetype resultSize = 0;
    const quint32 status = dispatch(out.buffer, request.inputLength, resultSize);
    // The status word replaces the adapter index at offset 8, which dispatch has already read.
    frame::writeU32(out.buffer, 8, status);
    // A failed command returns just the 16 header bytes. A PHY read that succeeds returns 16 + 2 =
    // 18.
    out.bytesReturned = quint32(kResultOffset + (status == kStatusSuccess ? resultSize : 0));
    return out;
}

quint32 Driver::dispatch(QByteArray& buffer, quint32 inputLength, qsizetype& resultSize)
{
    Q_UNUSED(inputLength);
    // Copied out before any command runs, since results are written over the payload at offset 16.
    const quint32 kind = frame::readU32(buffer, 0);
    const auto command = Command(frame::readU32(buffer, 4));
    const quint32 adapterField = frame::readU32(buffer, 8);
    const quint32 argument = frame::readU32(buffer, 12);
    const quint32 payload32 = frame::readU32(buffer, 16);
    const quint16 payload16 = quint16(payload32 & 0xFFFF);

    if (kind != kKindAdapter && kind != kKindGlobal)
        return kStatusInvalidRequest;

    // Answered for both request kinds and before the adapter lookup, so it works with no adapter
    // present.
    if (command == Command::AdapterList) {
        std::array<quint32, 3> bitmap{};
        // The indices 0 to 95 fill three words of 32 bits: adapter 33 sets bit 1 of the second
        // word.
        for (int index : presentIndices())
            bitmap[std::size_t(index / 32)] |= 1u << (index % 32);
        writeWords(buffer, bitmap, resultSize);
        return kStatusSuccess;
    }
    if (kind == kKindGlobal) {
        if (command == Command::DriverVersion) {
            writeWords(buffer, EmulatedAdapter::kDriverVersion, resultSize);
            return kStatusSuccess;
        }
        return kStatusAccessFailed;
    }

    // Compared while still unsigned, so that a huge field value is not turned into a negative
    // index.
    EmulatedAdapter* target =
        adapterField <= quint32(EmulatedAdapter::kMaxIndex) ? adapter(int(adapterField)) : nullptr;
    // An unplugged adapter answers like an unknown one, though the driver still holds its object.
    if (!target || !target->present())
        return kStatusAccessFailed;

    switch (command) {
    case Command::DriverVersion:
        writeWords(buffer, EmulatedAdapter::kDriverVersion, resultSize);
        return kStatusSuccess;
    case Command::ReadRegister:
        writeWords(buffer, std::array<quint32, 1>{target->readController(argument)}, resultSize);
        return kStatusSuccess;
    case Command::WriteRegister:
        target->writeController(argument, payload32);
        return kStatusSuccess;
    case Command::ReadPhy:
        // Clause 22 has 32 registers, 0 to 31.
        if (argument > 31)
            return kStatusAccessFailed;
        {
            const quint16 value = target->phy().read(argument);
            buffer[kResultOffset] = char(value & 0xFF);
            buffer[kResultOffset + 1] = char(value >> 8);
            resultSize = 2;
        }
        return kStatusSuccess;
    case Command::WritePhy:
        if (argument > 31)
            return kStatusAccessFailed;
        // Uses the low 16 bits only, as the length check asks for just two payload bytes.
        target->phy().write(argument, payload16);
        return kStatusSuccess;
    case Command::RxStatistics:
        writeWords(buffer, target->rxCounters(), resultSize);
        return kStatusSuccess;
    case Command::TxStatistics:
        writeWords(buffer, target->txCounters(), resultSize);
        return kStatusSuccess;
    case Command::SetLinkMode:
        target->setLinkMode(payload32);
        return kStatusSuccess;
    case Command::AdapterLocation:
        writeText(buffer, target->location(), resultSize);
        return kStatusSuccess;
    case Command::AdapterRegistryKey:
        writeText(buffer, target->driverKey(), resultSize);
        return kStatusSuccess;
    case Command::AdapterPdoName:
        writeText(buffer, target->pdoName(), resultSize);
        return kStatusSuccess;
    case Command::AdapterPort:
        writeWords(buffer, std::array<quint32, 1>{target->port()}, resultSize);
        return kStatusSuccess;
    case Command::SetLinkState:
        // Only 0 (down) and 1 (up) are accepted; any other value leaves the link as it was.
        if (payload32 > 1)
            return kStatusInvalidRequest;
        target->setLinkState(payload32 == 1);
        return kStatusSuccess;
    default:
        return kStatusInvalidRequest;
    }
}

}  // namespace emu

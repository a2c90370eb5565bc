#pragma once

// Internals of the driver interface, shared by its source and its tests only (and openErrorText() by the
// command-line tool, which recognises a driver that is not there by it).

#include <QString>

#include <cstdint>

namespace lan9500::detail {

// Monotonic milliseconds of the slow-call limit; replaceable so that the limit can be tested exactly.
using Clock = std::int64_t (*)();
void setClock(Clock clock);  // null restores the steady clock

// Text for a failed device open with the given system error code.
QString openErrorText(std::uint32_t code);

}  // namespace lan9500::detail

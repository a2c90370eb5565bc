// libFuzzer target: arbitrary bytes through the frame parser (in chunks chosen by the input) and every
// complete request through the driver with two adapters. Also drives the PHY with the request's words.

#include "core/driver.h"
#include "core/frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static emu::Driver driver([] { return qint64(0); });
    static bool initialised = false;
    if (!initialised) {
        driver.addAdapter(0, QStringLiteral("Ethernet 2"));
        driver.addAdapter(1, QStringLiteral("Ethernet 3"));
        initialised = true;
    }
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so that the fuzzer also explores split headers.
    const size_t chunk = size_t(data[0] % 17) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    emu::frame::Parser parser;
    while (left > 0 && parser.state() == emu::frame::Parser::State::NeedMore) {
        const size_t take = left < chunk ? left : chunk;
        parser.feed(bytes, qsizetype(take));
        bytes += take;
        left -= take;
    }
    if (parser.state() == emu::frame::Parser::State::Complete) {
        const emu::Driver::Plan plan = driver.beginExchange(parser.request());
        const emu::Driver::Outcome outcome = driver.execute(parser.request(), plan);
        if (outcome.buffer.size() != emu::frame::kBufferSize)
            __builtin_trap();
        driver.clearTrace();
    }
    return 0;
}

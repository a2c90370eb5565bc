#pragma once

// Runs an action on the driver worker's thread at a chosen point of the n-th device exchange
// that starts after it was armed: at its start (before the device is opened) or at its end
// (after the driver answered, before the next exchange of the same call). It rides on the
// driver's replaceable clock, which every exchange reads exactly at these two points, so a test
// can plant a fault for one exchange in the middle of a call, or cancel between two exchanges.

#include "lan9500/lan9500driver.h"
#include "lan9500/lan9500driver_p.h"

#include <chrono>
#include <functional>
#include <mutex>

class ExchangeHook
{
public:
    enum Point { AtStart, AtEnd };

    ExchangeHook(int exchange, Point point, std::function<void()> action)
    {
        std::lock_guard guard(state().lock);
        state().calls = 0;
        state().target = 2 * exchange - (point == AtStart ? 1 : 0);
        state().action = std::move(action);
        state().fired = false;
        lan9500::detail::setClock(&ExchangeHook::clock);
    }
    ~ExchangeHook()
    {
        lan9500::detail::setClock(nullptr);
        std::lock_guard guard(state().lock);
        state().action = nullptr;
        state().target = 0;
    }
    ExchangeHook(const ExchangeHook&) = delete;
    ExchangeHook& operator=(const ExchangeHook&) = delete;

    static bool fired()
    {
        std::lock_guard guard(state().lock);
        return state().fired;
    }

private:
    struct State
    {
        std::mutex lock;
        int calls = 0;
        int target = 0;
        bool fired = false;
        std::function<void()> action;
    };
    static State& state()
    {
        static State s;
        return s;
    }

    static std::int64_t clock()
    {
        using namespace std::chrono;
        const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        std::function<void()> action;
        {
            std::lock_guard guard(state().lock);
            if (state().target > 0 && ++state().calls == state().target) {
                action = state().action;
                state().fired = true;
            }
        }
        if (action)
            action();
        return now;
    }
};

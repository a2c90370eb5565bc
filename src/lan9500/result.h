#pragma once

#include <QString>

#include <utility>

namespace lan9500 {

// Outcome of one driver call: a value, or the reason why there is none.
// Success means exactly that `error` is empty; on failure `value` keeps its default.
template <typename T>
struct Result
{
    T value{};
    QString error;

    bool ok() const { return error.isEmpty(); }

    static Result success(T v) { return Result{std::move(v), QString()}; }
    static Result failure(QString text) { return Result{T{}, std::move(text)}; }
};

// Text of every call that was broken off, by abort or by cancellation.
inline QString abortedText()
{
    return QStringLiteral("Command was aborted");
}

}  // namespace lan9500

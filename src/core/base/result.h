#pragma once

#include "base/errorcode.h"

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
    ErrorCode code = ErrorCode::None;

    bool ok() const { return error.isEmpty(); }
    bool aborted() const { return code == ErrorCode::Aborted; }
    bool timedOut() const { return code == ErrorCode::TimedOut; }

    static Result success(T v) { return Result{std::move(v), QString(), ErrorCode::None}; }
    static Result failure(ErrorCode code, QString text) { return Result{T{}, std::move(text), code}; }
    static Result failure(QString text) { return failure(ErrorCode::Other, std::move(text)); }
    static Result abortedResult();
    // The failure of another call, carried over with its text and code.
    template <typename U>
    static Result failedWith(const Result<U>& other)
    {
        return failure(other.code, other.error);
    }
};

// Text of every call that was broken off, by abort or by cancellation.
inline QString abortedText()
{
    return QStringLiteral("Command was aborted");
}

template <typename T>
Result<T> Result<T>::abortedResult()
{
    return failure(ErrorCode::Aborted, abortedText());
}

}  // namespace lan9500

// What a call of the platform or the store gives back: its value, or the error number of why
// there is none.  The reason lines show that number's text (ReasonText), so a failure carries
// it from the call of the system that failed to the line that says so, and nobody has to ask
// a file or a directory afterwards what its last call met.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace usrdef::platform {

// Why a call failed: the system's error number (errno), or 0 when it failed for a reason of
// the program's own (an entry that is no regular file, a position no file can have, no memory),
// for which the system has no text.
struct Failure {
    int error = 0;
};

template <class T>
class Result;

// What a result of T is made of: a value of T, or one it is made from.
template <class U, class T>
concept ValueOf = std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
                  !std::is_same_v<std::remove_cvref_t<U>, Result<T>>;

// What a result of T is compared with: a value, never another result nor nullptr (a result
// that holds no pointer is a failure, asked as such).
template <class U, class T>
concept ComparedWith = !std::is_same_v<std::remove_cvref_t<U>, Result<T>> && !std::is_same_v<U, std::nullptr_t>;

// A value, or the error number of why there is none.  A result dropped unread would report a
// failed write as done, so the compiler refuses that; where a failure changes nothing, the
// caller drops it with a cast to void and says why.
template <class T>
class [[nodiscard]] Result {
public:
    template <ValueOf<T> U = T>
    Result(U&& value) : value_(std::forward<U>(value)) {}
    Result(Failure failure) : error_(failure.error) {}

    explicit operator bool() const { return value_.has_value(); }
    // The value: only when there is one.
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    // The value, or other when there is none.
    template <class U>
    T value_or(U&& other) const& {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    T value_or(U&& other) && {
        return value_ ? std::move(*value_) : static_cast<T>(std::forward<U>(other));
    }
    // Why there is no value: the system's error number, or 0 (also when there is a value).
    int error() const { return error_; }

    // Equal to a value when it holds an equal one, as an optional compares.
    template <ComparedWith<T> U>
    friend bool operator==(const Result& result, const U& value) {
        return result.value_.has_value() && *result.value_ == value;
    }

private:
    std::optional<T> value_;
    int error_ = 0;
};

// Success, or the error number of why the call failed.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), error_(failure.error) {}

    explicit operator bool() const { return !failed_; }
    // Why it failed: the system's error number, or 0 (also when it succeeded).
    int error() const { return error_; }

private:
    bool failed_ = false;
    int error_ = 0;
};

using Status = Result<void>;

}  // namespace usrdef::platform

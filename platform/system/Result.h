#pragma once
// A value or an error that says what went wrong and where. Readers of untrusted bytes return
// this; the boundary turns an error into the platform's exception with its fixed message.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string what;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<T>(state_); }
    const T& value() const& { assert(ok()); return std::get<T>(state_); }
    T&& value() && { assert(ok()); return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

inline Error fail(std::string what) { return Error{std::move(what)}; }

}  // namespace platform

// Propagates an error: `auto v = QZ_TRY(reader.u32le(8));`
#define QZ_TRY(expr)                                                     \
    ({                                                                   \
        auto&& qz_try_result = (expr);                                   \
        if (!qz_try_result.ok()) return ::platform::Error{qz_try_result.error()}; \
        std::move(qz_try_result).value();                                \
    })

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

    T& value() & {
        assert(ok());
        return std::get<T>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<T>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<T>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<Error>(state_);
    }

private:
    std::variant<T, Error> state_;
};

inline Error fail(std::string what) { return Error{std::move(what)}; }

}  // namespace platform

// Propagating an error is a statement of its own, in standard C++: the value is declared or
// assigned only once the read has succeeded, and the first failing read's error is returned as
// it is. Each expands to no more than the test and the move a hand-written check would do.
//   QZ_TRY_ASSIGN(const uint16_t count, data.u16le(4));        declares
//   QZ_TRY_ASSIGN(entries[i].planes, table.u16le(at + 4));     assigns
//   QZ_TRY_CHECK(checkDimensions(bytes, w, h, limits, "PNG")); only propagates the error
// QZ_TRY_ASSIGN is several statements (its result must outlive them to be declared), so it
// needs braces as the body of an if or a loop; without them it does not compile. Its hidden
// name comes from the line, so two on one line do not compile either.
#define QZ_TRY_CONCAT_(a, b) a##b
#define QZ_TRY_NAME_(line) QZ_TRY_CONCAT_(qz_try_result_, line)
#define QZ_TRY_ASSIGN(target, ...) QZ_TRY_ASSIGN_(QZ_TRY_NAME_(__LINE__), target, __VA_ARGS__)
#define QZ_TRY_ASSIGN_(result, target, ...)                     \
    auto&& result = (__VA_ARGS__);                              \
    if (!result.ok()) return ::platform::Error{result.error()}; \
    target = std::move(result).value()
#define QZ_TRY_CHECK(...)                                                         \
    do {                                                                          \
        auto&& qz_try_result = (__VA_ARGS__);                                     \
        if (!qz_try_result.ok()) return ::platform::Error{qz_try_result.error()}; \
    } while (false)

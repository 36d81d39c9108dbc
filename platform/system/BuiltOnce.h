#pragma once
// A value made on its first use, once, whichever thread asks first; every later question reads
// the same value. A reader's index that only some questions need is made this way, so that
// opening a file stays cheap and the reader can still be asked from several threads at once
// without a lock of the caller's.
#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

template <typename T>
class BuiltOnce {
public:
    template <typename Make>
    const T& get(Make&& make) const {
        // Once made, the value is read without a call: a lookup may ask for it thousands of times.
        if (state_->ready.load(std::memory_order_acquire)) return *state_->value;
        // `new T(make())` builds the value in place, with no temporary to move from.
        std::call_once(state_->once, [&] {
            state_->value.reset(new T(make()));
            state_->ready.store(true, std::memory_order_release);
        });
        return *state_->value;
    }

private:
    // Shared, so that the reader holding it can be moved and copied; a copy answers alike.
    struct State {
        std::once_flag once;
        std::atomic<bool> ready{false};
        std::unique_ptr<const T> value;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform

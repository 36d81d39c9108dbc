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
        // Once made, the value is read with one load: a lookup may ask for it thousands of times.
        if (const T* made = state_->value.load(std::memory_order_acquire)) return *made;
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (const T* made = state_->value.load(std::memory_order_relaxed)) return *made;
        // `new T(make())` builds the value in place, with no temporary to move from.
        const T* made = new T(make());
        state_->value.store(made, std::memory_order_release);
        return *made;
    }

private:
    // Shared, so that the reader holding it can be moved and copied; a copy answers alike.
    struct State {
        State() = default;
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() { delete value.load(std::memory_order_relaxed); }
        std::mutex mutex;
        std::atomic<const T*> value{nullptr};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform

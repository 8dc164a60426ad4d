#pragma once
// A slot for one stored callback, as platforms keep the callbacks the framework installs.
// While the callback runs it is out of its slot, so it may call back into whatever owns
// the slot; a callback stored into the slot during the call is dropped when the running
// one is put back.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vela {

template <class Signature>
class CallbackSlot;

template <class R, class... Args>
class CallbackSlot<R(Args...)> {
  public:
    using Callback = std::move_only_function<R(Args...)>;
    // What invoke answers: whether a callback ran, or its answer when there was one.
    using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

    // Stores the callback, then drops the one it replaces without calling it.
    void set(Callback callback) { auto replaced = std::exchange(callback_, std::move(callback)); }
    // Takes the callback out for good.
    Callback take() { return std::exchange(callback_, nullptr); }
    bool is_set() const { return static_cast<bool>(callback_); }

    // Calls the stored callback; an empty slot answers false or none.
    Answer invoke(Args... args) {
        Callback running = std::exchange(callback_, nullptr);
        if (!running) return Answer{};
        struct PutBack {
            Callback& slot;
            Callback& running;
            ~PutBack() { auto stored_meanwhile = std::exchange(slot, std::move(running)); }
        } put_back{callback_, running};
        if constexpr (std::is_void_v<R>) {
            running(std::forward<Args>(args)...);
            return true;
        } else {
            return Answer(running(std::forward<Args>(args)...));
        }
    }

  private:
    Callback callback_;
};

}  // namespace vela

#pragma once
// A value behind a lock that remembers when a holder left it by an exception. The value
// may then be half changed, so the lock counts as poisoned from that moment on, and
// every later holder is told: each caller decides whether to refuse ("... lock
// poisoned") or to go on with the value as it stands.

#include <exception>
#include <mutex>
#include <utility>

namespace qv::base {

template <class T>
class PoisonMutex {
  public:
    // Access to the value while the lock is held; unlocks when it goes. Leaving its
    // scope by an exception poisons the lock.
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
            owner_->mutex_.unlock();
        }

        // Whether a holder before this one left by an exception.
        bool poisoned() const { return was_poisoned_; }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : owner_(&owner), exceptions_(std::uncaught_exceptions()), was_poisoned_(owner.poisoned_) {}
        PoisonMutex* owner_;
        int exceptions_;
        bool was_poisoned_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the lock. The guard says whether it is poisoned; the value is reachable
    // either way.
    Guard lock() {
        mutex_.lock();
        return Guard(*this);
    }

    bool is_poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace qv::base

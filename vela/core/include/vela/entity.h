#pragma once
// Entities: state that the app owns and that code reaches through handles. A strong
// handle (Entity<T>) keeps the entity alive; a weak one (WeakEntity<T>) does not, and
// its update fails once the entity is released. Reading and updating take the app
// (app.h), so they happen on the UI thread only; handles themselves may be copied,
// moved and dropped on any thread. An entity is released, on the UI thread, after its
// last strong handle has gone: its release hooks run, then its state is destroyed.
//
// The operations that need the app (read, update, ...) are defined in app.h.

#include "vela/error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace vela {

class App;
template <class T>
class Context;
template <class T>
class WeakEntity;

struct EntityId {
    std::uint64_t value = 0;
    friend bool operator==(const EntityId&, const EntityId&) = default;
};

// The error of an update through a weak handle whose entity is gone.
inline constexpr std::string_view entity_released_text = "the entity was released";

namespace detail {

class EntityRegistry;

// The name of a type as the compiler spells it, for messages.
std::string demangled_name(const std::type_info& type);

template <class T>
std::string_view type_name() {
    static const std::string name = demangled_name(typeid(T));
    return name;
}

// One address per type, to tell types apart without RTTI lookups.
template <class T>
const void* type_key() {
    static const char key = 0;
    return &key;
}

// An entity's control block: its id, its counted strong handles and its state. The
// state and the flags are touched on the UI thread only; the count on any thread.
struct EntityCore {
    EntityId id{};
    std::atomic<std::size_t> strong{1};
    const void* type = nullptr;
    std::string_view (*name)() = nullptr;
    void* state = nullptr;
    void (*destroy)(void* state) = nullptr;
    std::weak_ptr<EntityRegistry> registry;
    // The control block itself, for handles made from a context.
    std::weak_ptr<EntityCore> self;
    // UI thread only.
    bool leased = false;
    bool notify_pending = false;
    bool released = false;

    // A new strong handle, unless the last one has gone already.
    bool try_add_strong();
    void add_strong() { strong.fetch_add(1, std::memory_order_relaxed); }
};

// Drops one strong handle; the last one hands the entity to its app for release (or,
// with the app gone, destroys the state at once).
void drop_strong(const std::shared_ptr<EntityCore>& core);

// What a strong handle of any type holds.
class StrongRef {
  public:
    StrongRef() = default;
    // Adopts one strong count.
    explicit StrongRef(std::shared_ptr<EntityCore> core) : core_(std::move(core)) {}
    StrongRef(const StrongRef& other) : core_(other.core_) {
        if (core_) core_->add_strong();
    }
    StrongRef(StrongRef&& other) noexcept = default;
    StrongRef& operator=(StrongRef other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~StrongRef() {
        if (core_) drop_strong(core_);
    }

    const std::shared_ptr<EntityCore>& core() const { return core_; }
    explicit operator bool() const { return static_cast<bool>(core_); }

  private:
    std::shared_ptr<EntityCore> core_;
};

}  // namespace detail

class AnyEntity;

template <class T>
class Entity {
  public:
    EntityId id() const { return ref_.core()->id; }
    WeakEntity<T> downgrade() const { return WeakEntity<T>(ref_.core()); }
    AnyEntity into_any() const;

    // The state, for reading now; never across an await.
    const T& read(const App& cx) const;
    // Runs f(state, context) as an update of the entity and answers what f answers.
    // Updating other entities inside is fine; updating this one again inside its own
    // update is a broken invariant that ends the program.
    template <class F>
    decltype(auto) update(App& cx, F&& f) const;

    friend bool operator==(const Entity& a, const Entity& b) { return a.ref_.core() == b.ref_.core(); }

  private:
    friend class AnyEntity;
    friend class App;
    template <class U>
    friend class WeakEntity;
    template <class U>
    friend class Context;
    explicit Entity(detail::StrongRef ref) : ref_(std::move(ref)) {}
    detail::StrongRef ref_;
};

template <class T>
class WeakEntity {
  public:
    WeakEntity() = default;

    // Zero when the handle was made empty.
    EntityId id() const { return core_ ? core_->id : EntityId{}; }
    std::optional<Entity<T>> upgrade() const {
        if (!core_ || !core_->try_add_strong()) return std::nullopt;
        return Entity<T>(detail::StrongRef(core_));
    }
    bool is_released() const { return !core_ || core_->strong.load(std::memory_order_acquire) == 0; }

    // Like Entity::update, or the error "the entity was released".
    template <class F>
    auto update(App& cx, F&& f) const;

    friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.core_ == b.core_; }

  private:
    template <class U>
    friend class Entity;
    template <class U>
    friend class Context;
    explicit WeakEntity(std::shared_ptr<detail::EntityCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::EntityCore> core_;
};

// A strong handle whose type is looked at when it is used: a window's root view.
class AnyEntity {
  public:
    AnyEntity() = default;
    template <class T>
    AnyEntity(const Entity<T>& entity) : ref_(entity.ref_) {}

    EntityId id() const { return ref_ ? ref_.core()->id : EntityId{}; }
    explicit operator bool() const { return static_cast<bool>(ref_); }
    // The type as the compiler spells it.
    std::string_view type_name() const { return ref_ ? ref_.core()->name() : std::string_view(); }

    template <class T>
    bool is() const {
        return ref_ && ref_.core()->type == detail::type_key<T>();
    }
    template <class T>
    std::optional<Entity<T>> downcast() const {
        if (!is<T>()) return std::nullopt;
        return Entity<T>(ref_);
    }

    friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.ref_.core() == b.ref_.core(); }

  private:
    detail::StrongRef ref_;
};

template <class T>
AnyEntity Entity<T>::into_any() const {
    return AnyEntity(*this);
}

}  // namespace vela

template <>
struct std::hash<vela::EntityId> {
    std::size_t operator()(const vela::EntityId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};

// Entities: the strong count of an entity's core, the registry of released entities, and
// readable type names for debugging.

#include "vela/entity.h"

#include "app_state.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>

namespace vela::detail {

std::string demangled_name(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || !name) return type.name();
    std::string text(name);
    std::free(name);
    return text;
}

bool EntityCore::try_add_strong() {
    std::size_t count = strong.load(std::memory_order_relaxed);
    while (count != 0) {
        if (strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed))
            return true;
    }
    return false;
}

void drop_strong(const std::shared_ptr<EntityCore>& core) {
    if (core->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (auto registry = core->registry.lock()) {
        registry->released(core);
        return;
    }
    // The app is gone: nothing is left to run release hooks, and the state goes now.
    if (core->state) {
        auto destroy = std::exchange(core->destroy, nullptr);
        auto* state = std::exchange(core->state, nullptr);
        core->released = true;
        if (destroy) destroy(state);
    }
}

void EntityRegistry::released(std::shared_ptr<EntityCore> core) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(core));
        first = !pending_.exchange(true, std::memory_order_acq_rel);
    }
    if (first && wake_) wake_();
}

std::vector<std::shared_ptr<EntityCore>> EntityRegistry::take() {
    std::lock_guard lock(mutex_);
    pending_.store(false, std::memory_order_release);
    return std::exchange(queue_, {});
}

}  // namespace vela::detail

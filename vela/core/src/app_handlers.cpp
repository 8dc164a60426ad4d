// The app's handler lists (observers, event handlers, release hooks, quit and keyboard
// observers): adding and removing a handler, and calling a list while its handlers
// subscribe and unsubscribe.

#include "app_state.h"

#include <algorithm>

namespace vela::detail {

HandlerList* AppState::handlers(HandlerSet set, std::uint64_t key, bool create) {
    std::unordered_map<std::uint64_t, HandlerList>* map = nullptr;
    switch (set) {
        case HandlerSet::observers:
            map = &observers_;
            break;
        case HandlerSet::events:
            map = &event_handlers_;
            break;
        case HandlerSet::releases:
            map = &release_hooks_;
            break;
        case HandlerSet::quit:
            return &quit_observers_;
        case HandlerSet::keyboard:
            return &keyboard_observers_;
        case HandlerSet::turn_end:
            return &turn_end_observers_;
    }
    if (create) return &(*map)[key];
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

Subscription AppState::add_handler(HandlerSet set, std::uint64_t key, const void* event_type,
                                   std::move_only_function<bool(App&, const void*)> callback) {
    auto handler = std::make_shared<Handler>();
    handler->id = next_handler_++;
    handler->event_type = event_type;
    handler->callback = std::move(callback);
    auto id = handler->id;
    handlers(set, key, true)->push_back(std::move(handler));
    return Subscription([weak = weak_from_this(), set, key, id, dispatcher = foreground.dispatcher()] {
        if (dispatcher->is_main_thread()) {
            if (auto state = weak.lock()) state->remove_handler(set, key, id);
            return;
        }
        (void)dispatcher->dispatch_on_main_thread(Runnable([weak, set, key, id] {
                                                      if (auto state = weak.lock())
                                                          state->remove_handler(set, key, id);
                                                  }),
                                                  Priority::medium);
    });
}

void AppState::remove_handler(HandlerSet set, std::uint64_t key, std::uint64_t id) {
    auto* list = handlers(set, key, false);
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& h) { return h->id == id; });
    if (it == list->end()) return;
    (*it)->active = false;
    // A list that is being walked keeps its entries (the handler may be the one that
    // runs) until the walk is over.
    if (dispatching_ > 0) {
        compact_.emplace_back(set, key);
        return;
    }
    list->erase(it);
    if (list->empty()) erase_handlers(set, key);
}

void AppState::erase_handlers(HandlerSet set, std::uint64_t key) {
    switch (set) {
        case HandlerSet::observers:
            observers_.erase(key);
            break;
        case HandlerSet::events:
            event_handlers_.erase(key);
            break;
        case HandlerSet::releases:
            release_hooks_.erase(key);
            break;
        case HandlerSet::quit:
        case HandlerSet::keyboard:
        case HandlerSet::turn_end:
            break;
    }
}

void AppState::call_handlers(HandlerSet set, std::uint64_t key, const void* event_type, const void* payload) {
    auto* list = handlers(set, key, false);
    if (!list || list->empty()) return;
    // Handlers may subscribe and unsubscribe while they run: the walk looks the list up
    // again at each step, and reaches only the handlers that were there when it began.
    ++dispatching_;
    std::size_t count = list->size();
    for (std::size_t i = 0; i < count; ++i) {
        list = handlers(set, key, false);
        if (!list || i >= list->size()) break;
        Handler& handler = *(*list)[i];
        if (!handler.active || handler.event_type != event_type) continue;
        if (!handler.callback(app, payload)) remove_handler(set, key, handler.id);
    }
    if (--dispatching_ == 0 && !compact_.empty()) {
        for (auto [removed_set, removed_key] : std::exchange(compact_, {})) {
            auto* walked = handlers(removed_set, removed_key, false);
            if (!walked) continue;
            std::erase_if(*walked, [](const auto& h) { return !h->active; });
            if (walked->empty()) erase_handlers(removed_set, removed_key);
        }
    }
}

}  // namespace vela::detail

// Touchpad gestures through DirectManipulation: the viewport's set-up and tear-down, the
// hand-over of touchpad contacts, the per-frame update, and the event handler that feeds
// the gesture rules.

#include "direct_manipulation.h"

#include "com_object.h"
#include "vela/log.h"
#include "vela/windows/gesture_rules.h"
#include "win_error.h"
#include "windows_window.h"

#include <directmanipulation.h>

namespace vela {

namespace {

// INTERACTION, TRANSLATION_X, TRANSLATION_Y, SCALING, TRANSLATION_INERTIA, RAILS_X and
// RAILS_Y; no scaling inertia.
constexpr auto viewport_configuration = DIRECTMANIPULATION_CONFIGURATION(0x337);
// MANUALUPDATE and DISABLEPIXELSNAPPING.
constexpr auto viewport_options = DIRECTMANIPULATION_VIEWPORT_OPTIONS(0x12);
// The side of the square viewport. ZoomToRect over this same square is what brings the content
// back to its untransformed place.
constexpr float viewport_extent = 1000;

// For calls whose failure does not stop the caller, such as those of the per-frame update and the
// tear-down.
void log_failure(HRESULT hr) {
    if (FAILED(hr)) log_error(events_log_target, hresult_error(hr));
}

// Accepts null, so the tear-down can run after a set-up that stopped part-way, and clears the
// pointer it was given.
template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Turns the viewport's callbacks into events through the tracker, which appends to the shared
// queue. It shares ownership of the queue, so the queue outlives whichever of the two holders goes
// first.
class ViewportEventHandler final : public ComObject<IDirectManipulationViewportEventHandler> {
  public:
    ViewportEventHandler(HWND window, std::shared_ptr<GestureQueue> queue)
        : window_(window), queue_(std::move(queue)) {}

    HRESULT STDMETHODCALLTYPE OnViewportStatusChanged(IDirectManipulationViewport* viewport,
                                                      DIRECTMANIPULATION_STATUS current,
                                                      DIRECTMANIPULATION_STATUS previous) override {
        // The pointer is passed as a reader, so its position and the modifiers are looked up when
        // the tracker calls for them and not on each callback.
        auto reader = [this] { return pointer(); };
        bool zoom_back = tracker_.status_changed(ViewportStatus(current), ViewportStatus(previous), reader,
                                                 queue_->events);
        if (zoom_back && viewport)
            log_failure(viewport->ZoomToRect(0, 0, viewport_extent, viewport_extent, FALSE));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnViewportUpdated(IDirectManipulationViewport*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnContentUpdated(IDirectManipulationViewport*,
                                               IDirectManipulationContent* content) override {
        if (!content) return E_POINTER;
        float transform[6]{};
        // The six floats are a 3x2 matrix: element 0 is the horizontal scale, 4 and 5 are the
        // translation in x and y.
        if (HRESULT hr = content->GetContentTransform(transform, 6); FAILED(hr)) return hr;
        auto reader = [this] { return pointer(); };
        tracker_.content_updated(transform[0], transform[4], transform[5], queue_->scale_factor, reader,
                                 queue_->events);
        return S_OK;
    }

  private:
    // The cursor's place in the window's logical units: a client position of 300 by 150 pixels at
    // a scale factor of 1.5 becomes 200 by 100. If the cursor cannot be read, the screen's origin
    // stands in for it.
    GesturePointer pointer() const {
        POINT point{0, 0};
        if (!GetCursorPos(&point)) point = {0, 0};
        ScreenToClient(window_, &point);
        float scale = queue_->scale_factor;
        return {{float(point.x) / scale, float(point.y) / scale}, current_modifiers()};
    }

    HWND window_;
    std::shared_ptr<GestureQueue> queue_;
    GestureTracker tracker_;
};

}  // namespace

Result<std::shared_ptr<DirectManipulationHandler>> DirectManipulationHandler::set_up(HWND window,
                                                                                     float scale_factor) {
    // The constructor is private, so make_shared cannot be used. From here on an early return
    // drops the handler, and its destructor undoes just the steps recorded in its members.
    std::shared_ptr<DirectManipulationHandler> handler(new DirectManipulationHandler());
    handler->window_ = window;
    auto check = [](HRESULT hr) -> Result<void> {
        if (FAILED(hr)) return fail(hresult_error(hr));
        return {};
    };
    // Until the viewport is running, tearing down must not stop or deactivate anything.
    IDirectManipulationManager* manager = nullptr;
    if (auto made =
            check(CoCreateInstance(CLSID_DirectManipulationManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectManipulationManager, reinterpret_cast<void**>(&manager)));
        !made)
        return fail(std::move(made.error()));
    // Stored as soon as it is made, as are the two interfaces below, so that a later failing step
    // still releases it.
    handler->manager_ = manager;
    IDirectManipulationUpdateManager* update_manager = nullptr;
    if (auto got = check(manager->GetUpdateManager(IID_IDirectManipulationUpdateManager,
                                                   reinterpret_cast<void**>(&update_manager)));
        !got)
        return fail(std::move(got.error()));
    handler->update_manager_ = update_manager;
    IDirectManipulationViewport* viewport = nullptr;
    if (auto made = check(manager->CreateViewport(nullptr, window, IID_IDirectManipulationViewport,
                                                  reinterpret_cast<void**>(&viewport)));
        !made)
        return fail(std::move(made.error()));
    handler->viewport_ = viewport;
    RECT extent{0, 0, LONG(viewport_extent), LONG(viewport_extent)};
    // The braced list makes all three calls, in order, before the loop looks at a result; the
    // first failure in that order is the one returned.
    for (HRESULT hr : {viewport->ActivateConfiguration(viewport_configuration),
                       viewport->SetViewportOptions(viewport_options), viewport->SetViewportRect(&extent)})
        if (auto done = check(hr); !done) return fail(std::move(done.error()));
    if (auto activated = check(manager->Activate(window)); !activated)
        return fail(std::move(activated.error()));
    // Set before Enable, so that a failure from there on also stops the viewport and deactivates
    // the manager.
    handler->activated_ = true;
    if (auto enabled = check(viewport->Enable()); !enabled) return fail(std::move(enabled.error()));
    // The factor has to be in the queue before the event handler is added, since the handler's
    // callbacks divide by it.
    handler->queue_->scale_factor = scale_factor;
    auto* events = new ViewportEventHandler(window, handler->queue_);
    HRESULT added = viewport->AddEventHandler(window, events, &handler->cookie_);
    // Gives up the reference the object was created with. The viewport holds its own once the
    // handler is added; if adding failed, this destroys the object.
    events->Release();
    if (auto done = check(added); !done) return fail(std::move(done.error()));
    if (auto updated = check(update_manager->Update(nullptr)); !updated)
        return fail(std::move(updated.error()));
    return handler;
}

// The viewport is stopped and abandoned before the manager is deactivated, and the interfaces are
// released last, the manager after the objects it made.
DirectManipulationHandler::~DirectManipulationHandler() {
    if (viewport_ && activated_) {
        log_failure(viewport_->Stop());
        log_failure(viewport_->Abandon());
    }
    if (manager_ && activated_) log_failure(manager_->Deactivate(window_));
    release(viewport_);
    release(update_manager_);
    release(manager_);
}

void DirectManipulationHandler::pointer_hit_test(WPARAM wparam) {
    // The low word of the message's wparam is the pointer id. A pointer whose type cannot be read
    // is ignored.
    UINT32 pointer_id = LOWORD(wparam);
    POINTER_INPUT_TYPE type{};
    if (!GetPointerType(pointer_id, &type)) return;
    if (type == PT_TOUCHPAD && viewport_) log_failure(viewport_->SetContact(pointer_id));
}

void DirectManipulationHandler::update() {
    if (update_manager_) log_failure(update_manager_->Update(nullptr));
}

std::vector<PlatformInput> DirectManipulationHandler::take_events() {
    // Leaves an empty list behind, so an event is handed out once.
    return std::exchange(queue_->events, {});
}

void DirectManipulationHandler::set_scale_factor(float scale_factor) {
    // Counts for the callbacks that follow; events already queued keep the coordinates they were
    // made with.
    queue_->scale_factor = scale_factor;
}

}  // namespace vela

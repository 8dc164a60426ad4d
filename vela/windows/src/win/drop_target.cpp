// The window's drop target. Failures of the drag-image helper, of the data object and of
// the coordinate conversion are logged; the methods still answer S_OK.

#include "drop_target.h"

#include "com_object.h"
#include "dropped_files.h"
#include "vela/external_paths.h"
#include "vela/log.h"
#include "win_error.h"
#include "windows_window.h"

namespace vela {

namespace {

// Turns OLE's drag callbacks into the window's file-drop events and passes the same calls on to
// the shell's drag-image helper. OLE calls DragEnter first, then DragOver repeatedly, and ends
// with either DragLeave or Drop. The paths are read once, in DragEnter, and travel only with the
// entered event, so whoever receives the events has to keep them until submitted or exited.
// Positions arrive in screen pixels: the helper gets them unchanged, the events get them converted
// by logical.
class DropTarget final : public ComObject<IDropTarget> {
  public:
    // Takes its own reference to the helper, which the destructor gives back; the caller keeps the
    // one it had.
    DropTarget(std::shared_ptr<WindowCore> core, IDropTargetHelper* drag_image)
        : core_(std::move(core)), drag_image_(drag_image) {
        if (drag_image_) drag_image_->AddRef();
    }
    ~DropTarget() override {
        if (drag_image_) drag_image_->Release();
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        if (!data) return E_POINTER;
        // Asks for a file list in a global memory block; since only TYMED_HGLOBAL is accepted,
        // medium.hGlobal is the member to read below.
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        DWORD chosen = DROPEFFECT_NONE;
        if (data->QueryGetData(&format) == S_OK) {
            chosen = DROPEFFECT_COPY;
            set_effect(effect, chosen);
            STGMEDIUM medium{};
            if (HRESULT hr = data->GetData(&format, &medium); FAILED(hr)) {
                log_error(window_log_target, hresult_error(hr));
                return S_OK;
            }
            // A list that does not end inside its block fails like data that cannot be had.
            if (!drop_handle_fits(medium.hGlobal)) {
                VELA_LOG_ERROR(window_log_target, "the dropped file list does not end inside its block");
                ReleaseStgMedium(&medium);
                return S_OK;
            }
            // The names are copied into paths before ReleaseStgMedium, which may free the block
            // they are read from.
            auto paths = std::make_shared<ExternalPaths>();
            paths_from_hdrop(static_cast<HDROP>(medium.hGlobal), paths->paths);
            ReleaseStgMedium(&medium);
            send(FileDropEvent{FileDropEvent::Kind::entered, logical(point), std::move(paths)});
        }
        // Data without a file list arrives here with DROPEFFECT_NONE: no entered event has been
        // sent, but the helper is still told, so the drag image can follow the pointer.
        set_effect(effect, chosen);
        if (drag_image_) {
            POINT screen{point.x, point.y};
            log_failure(drag_image_->DragEnter(core_->hwnd, data, &screen, chosen));
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
        set_effect(effect, DROPEFFECT_COPY);
        if (drag_image_) {
            POINT screen{point.x, point.y};
            log_failure(drag_image_->DragOver(&screen, DROPEFFECT_COPY));
        }
        // A pending event carries the position alone; the null stands for paths that were already
        // delivered on entry.
        send(FileDropEvent{FileDropEvent::Kind::pending, logical(point), nullptr});
        return S_OK;
    }

    // OLE gives no position when the drag leaves, so the exited event holds a default point that
    // should not be read as a place in the window.
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (drag_image_) log_failure(drag_image_->DragLeave());
        send(FileDropEvent{FileDropEvent::Kind::exited, {}, nullptr});
        return S_OK;
    }

    // Does not read the file list again, since submitted refers to the paths sent with entered.
    // OLE does not call DragLeave after a drop, so the helper's Drop call is also what ends its
    // drag image.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
        if (!data) return E_POINTER;
        set_effect(effect, DROPEFFECT_COPY);
        if (drag_image_) {
            POINT screen{point.x, point.y};
            log_failure(drag_image_->Drop(data, &screen, DROPEFFECT_COPY));
        }
        send(FileDropEvent{FileDropEvent::Kind::submitted, logical(point), nullptr});
        return S_OK;
    }

  private:
    static void set_effect(DWORD* effect, DWORD value) {
        if (effect) *effect = value;
    }
    static void log_failure(HRESULT hr) {
        if (FAILED(hr)) log_error(window_log_target, hresult_error(hr));
    }

    // Converts screen pixels to client pixels, then divides by the window's scale factor: at a
    // scale of 1.5, client point (300, 150) becomes (200, 100). The factor is read anew on each
    // call, so a change of scale applies from the next event.
    Point<float> logical(POINTL screen) const {
        POINT point{screen.x, screen.y};
        if (!ScreenToClient(core_->hwnd, &point)) log_error(window_log_target, last_error());
        return {float(point.x) / core_->scale_factor, float(point.y) / core_->scale_factor};
    }

    void send(FileDropEvent event) { core_->callbacks.input.invoke(PlatformInput{std::move(event)}); }

    // Shared ownership keeps the window's record alive for as long as OLE holds a reference to
    // this target.
    std::shared_ptr<WindowCore> core_;
    IDropTargetHelper* drag_image_;
};

}  // namespace

// The caller owns the first reference and gives it up with Release, not delete, because OLE may
// hold references of its own.
IDropTarget* new_drop_target(std::shared_ptr<WindowCore> core, IDropTargetHelper* drag_image) {
    return new DropTarget(std::move(core), drag_image);
}

}  // namespace vela

#pragma once
// A virtual window of the headless platform: it has bounds, a scale, an appearance and
// a focus state like a real one and records the scene of every frame it draws, but
// nothing is ever shown. Moves, resizes and activations take effect on the main thread
// after the caller's current work, as on Windows. The harness changes what the system
// would change (scale, appearance, activation, closing) through its set_ operations,
// and the window reports each change through its callbacks.

#include "vela/accessibility.h"
#include "vela/backend/platform.h"
#include "vela/backend/window.h"
#include "vela/backend/window_callbacks.h"
#include "vela/headless/memory_atlas.h"
#include "vela/input.h"
#include "vela/input_handler.h"
#include "vela/scene.h"
#include "vela/window_options.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vela {

namespace detail {
struct HeadlessShared;
}

class HeadlessWindow final : public PlatformWindow {
  public:
    HeadlessWindow(std::shared_ptr<detail::HeadlessShared> platform, WindowId id, WindowOptions options);
    // A window the framework lets go is closed, once, as the system would close it.
    ~HeadlessWindow() override;

    std::optional<Win32WindowHandle> window_handle() const override { return handle_; }
    std::optional<WindowsDisplayHandle> display_handle() const override { return std::nullopt; }
    Bounds<float> bounds() const override { return bounds_; }
    bool is_maximized() const override { return maximized_; }
    WindowBounds window_bounds() const override;
    Size<float> content_size() const override { return bounds_.size; }
    Bounds<float> content_bounds() const override { return Bounds<float>{{}, bounds_.size}; }
    void resize(Size<float> size) override;
    float scale_factor() const override { return scale_factor_; }
    WindowAppearance appearance() const override { return appearance_; }
    std::shared_ptr<PlatformDisplay> display() const override;
    Point<float> mouse_position() const override { return mouse_position_; }
    Modifiers modifiers() const override { return modifiers_; }
    Capslock capslock() const override { return capslock_; }
    void set_input_handler(std::unique_ptr<InputHandler> handler) override;
    std::unique_ptr<InputHandler> take_input_handler() override;
    OneshotReceiver<std::size_t> prompt(PromptLevel level, std::string_view message,
                                        std::optional<std::string_view> detail,
                                        std::span<const PromptButton> answers) override;
    void activate() override;
    void request_attention() override { ++attention_requests_; }
    bool is_active() const override { return active_; }
    bool is_hidden() const override { return hidden_; }
    bool is_hovered() const override { return hovered_; }
    WindowBackgroundAppearance background_appearance() const override { return background_; }
    void set_title(std::string_view title) override { title_ = std::string(title); }
    void set_background_appearance(WindowBackgroundAppearance appearance) override {
        background_ = appearance;
    }
    void minimize() override;
    void zoom() override { maximized_ = true; }
    void toggle_fullscreen() override { fullscreen_ = !fullscreen_; }
    bool is_fullscreen() const override { return fullscreen_; }
    void set_request_frame_callback(std::move_only_function<void(RequestFrameOptions)> callback) override;
    void set_input_callback(std::move_only_function<DispatchEventResult(PlatformInput)> callback) override;
    void set_active_status_callback(std::move_only_function<void(bool)> callback) override;
    void set_hidden_status_callback(std::move_only_function<void(bool)> callback) override;
    void set_hover_status_callback(std::move_only_function<void(bool)> callback) override;
    void set_resize_callback(std::move_only_function<void(Size<float>, float)> callback) override;
    void set_moved_callback(std::move_only_function<void()> callback) override;
    void set_display_changed_callback(std::move_only_function<void()> callback) override;
    void set_should_close_callback(std::move_only_function<bool()> callback) override;
    void set_hit_test_callback(std::move_only_function<std::optional<WindowControlArea>()> callback) override;
    void set_close_callback(std::move_only_function<void()> callback) override;
    void set_appearance_changed_callback(std::move_only_function<void()> callback) override;
    void draw(Scene&& scene) override;
    std::shared_ptr<PlatformAtlas> sprite_atlas() override { return atlas_; }
    void* raw_window_handle() const override { return nullptr; }
    std::optional<GpuSpecs> gpu_specs() override { return std::nullopt; }
    void update_ime_position(Bounds<float> caret) override { ime_position_ = caret; }
    void play_alert_sound() override { ++alert_sounds_; }
    void init_accessibility(AccessibilityHandlers handlers) override;
    void update_accessibility_tree(AccessTreeUpdate update) override;

    // --- What the harness reads ---

    WindowId id() const { return id_; }
    const WindowOptions& options() const { return options_; }
    const std::string& title() const { return title_; }
    // The scene of the last frame drawn; none before the first.
    const std::optional<Scene>& last_scene() const { return last_scene_; }
    std::size_t frames_drawn() const { return frames_drawn_; }
    std::optional<Bounds<float>> ime_position() const { return ime_position_; }
    InputHandler* input_handler() const { return input_handler_.get(); }
    const std::shared_ptr<MemoryAtlas>& atlas() const { return atlas_; }
    bool is_closed() const { return closed_; }
    int attention_requests() const { return attention_requests_; }

    // --- What the system would do ---

    // Asks the framework for a frame, as a display's refresh would.
    void request_frame(RequestFrameOptions options = {});
    // Hands an input event to the framework as the system would.
    DispatchEventResult deliver_input(PlatformInput input);
    // The user or the system closes the window: should_close is asked, then close is
    // reported. False when the window stays open (or was closed before).
    bool request_close();
    void set_scale_factor(float scale);
    void set_appearance(WindowAppearance appearance);
    // Activates the window (deactivating the active one) or deactivates it, now.
    void set_active(bool active);
    void set_hovered(bool hovered);
    void set_mouse_position(Point<float> position) { mouse_position_ = position; }
    void set_modifiers(Modifiers modifiers, Capslock capslock = {});

    // --- An accessibility client, as a screen reader would be ---

    // Starts to listen: the framework answers the whole tree, and updates follow every
    // frame. False before the framework handed its handlers over.
    bool connect_accessibility_client();
    void disconnect_accessibility_client();
    bool accessibility_client_connected() const { return client_connected_; }
    // The tree as the client holds it.
    const AccessTree& accessibility_tree() const { return access_tree_; }
    // Updates the framework sent, a client listening or not.
    std::size_t accessibility_updates() const { return access_updates_; }
    // The last update the client took in.
    const std::optional<AccessTreeUpdate>& last_accessibility_update() const { return last_access_update_; }
    // The client asks for an action; it runs on the main thread after the caller's
    // current work, as a client's calls reach the UI thread.
    void request_accessibility_action(AccessActionRequest request);

  private:
    friend struct detail::HeadlessShared;
    // Marks the window closed and tells the framework; once.
    void close_now();
    void post(std::move_only_function<void(HeadlessWindow&)> change);

    std::weak_ptr<detail::HeadlessShared> platform_;
    std::optional<AccessibilityHandlers> access_handlers_;
    AccessTree access_tree_;
    std::optional<AccessTreeUpdate> last_access_update_;
    std::size_t access_updates_ = 0;
    bool client_connected_ = false;
    WindowId id_;
    WindowOptions options_;
    WindowCallbacks callbacks_;
    std::shared_ptr<MemoryAtlas> atlas_ = std::make_shared<MemoryAtlas>();
    std::unique_ptr<InputHandler> input_handler_;
    Bounds<float> bounds_{};
    float scale_factor_ = 1;
    WindowAppearance appearance_ = WindowAppearance::light;
    std::optional<Win32WindowHandle> handle_;
    WindowBackgroundAppearance background_ = WindowBackgroundAppearance::opaque;
    std::string title_;
    Point<float> mouse_position_{};
    Modifiers modifiers_{};
    Capslock capslock_{};
    std::optional<Scene> last_scene_;
    std::size_t frames_drawn_ = 0;
    std::optional<Bounds<float>> ime_position_;
    int attention_requests_ = 0;
    int alert_sounds_ = 0;
    bool active_ = false;
    bool hidden_ = false;
    bool hovered_ = false;
    bool maximized_ = false;
    bool fullscreen_ = false;
    bool closed_ = false;
};

}  // namespace vela

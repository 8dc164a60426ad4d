#pragma once
// The tray icon as the app sees it: a Tray handle with the state it shows and setters
// that send the derived texts to the host thread, the texts themselves, and the icon's
// picture, drawn in code at the size the display wants.

#include "common/app_command.h"
#include "common/tray_types.h"
#include "desktop/win_host.h"
#include "qv-base/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

class Tray {
  public:
    Tray(WinHost host, std::chrono::nanoseconds remove_wait);

    // Each setter changes the state under the lock and then sends the new texts to the
    // host thread; setters called from one thread reach it in their order.
    // The phase, with note, progress and countdown cleared and elapsed 0.
    void set_tray_phase(TrayPhase phase);
    void set_tray_note(std::optional<std::string> note);
    void set_tray_progress(std::optional<std::uint32_t> percent);
    void set_tray_countdown(std::uint64_t elapsed_secs, std::optional<std::uint64_t> left_secs);

    TrayState state() const;
    const WinHost& host() const;

  private:
    friend void remove_tray(const Tray& tray);
    template <class F>
    void change(F&& edit);

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// How long remove_tray waits for the host thread.
inline constexpr std::chrono::milliseconds tray_remove_wait{800};

// Starts the host (once) with this sender and shows the tray in its first state. Fails
// with "the Windows host window could not be created" when the host has no window.
base::Result<Tray> create_tray(HostOnce& host, AppSender app,
                               std::chrono::nanoseconds remove_wait = tray_remove_wait);
// The program's tray; on Linux "the tray is not available on Linux", with no thread.
base::Result<Tray> create_tray(AppSender app);

// Takes the icon out of the notification area (and the hotkeys with it); waits for the
// host thread at most the tray's remove wait, and not at all when it has gone.
void remove_tray(const Tray& tray);

// The tray at launch: none when switched off (QV_NO_TRAY, logged as "tray off:
// QV_NO_TRAY=1"), none when creating it fails ("tray not started: {}", a warning); status
// says which, as the app status reports it: "running", "off" or "failed".
struct TrayLaunch {
    std::optional<Tray> tray;
    std::string_view status;
};
TrayLaunch launch_tray(AppSender app, bool off);
TrayLaunch launch_tray(AppSender app, bool off, const std::function<base::Result<Tray>(AppSender)>& create);

// "7:05"-style minutes and seconds, hours in front from an hour on ("1:02:05").
std::string tray_time_text(std::uint64_t secs);

TrayTexts tray_text(const TrayState& state);

// Straight-alpha colour of one canvas pixel, each channel nominally 0 to 1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Bytes alpha, red, green, blue per pixel, rows from the top.
std::vector<std::uint8_t> pack_rgba8(std::span<const Rgba> canvas);

// The tray picture of the phase at n x n pixels, as pack_rgba8 gives it.
std::vector<std::uint8_t> draw_tray_icon(int n, TrayPhase phase);

// The icon edge for the small-icon metric: at least 16, at most 64.
int tray_icon_size(int metric);

// The two bitmaps of an icon from draw_tray_icon's pixels: the colour bitmap in the
// byte order blue, green, red, alpha, and the AND mask (rows of whole 16-bit words, a
// set bit where the pixel is fully transparent).
struct IconBitmaps {
    std::vector<std::uint8_t> color;
    std::vector<std::uint8_t> mask;
    std::size_t mask_row_bytes = 0;
};
IconBitmaps icon_bitmaps(int n, std::span<const std::uint8_t> argb);

}  // namespace qv::shell

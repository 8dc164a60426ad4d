#pragma once
// The window's UI Automation adapter: it hands clients the provider of the window's
// accessibility tree (WM_GETOBJECT), keeps the tree as the framework's updates leave it
// and raises the events a client listens for. Providers are called on the client's
// threads: they answer from the tree under the adapter's lock, and the actions they are
// asked for run on the UI thread as tasks. When the window goes, every provider handed
// out is disconnected and answers UIA_E_ELEMENTNOTAVAILABLE from then on.

#include "vela/accessibility.h"
#include "vela/executor.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct IRawElementProviderSimple;

namespace vela {

namespace uia {
struct Shared;
}

class UiaAdapter {
  public:
    // Runs on the UI thread. `focused`: the window has the keyboard focus now.
    UiaAdapter(HWND hwnd, std::shared_ptr<AccessibilityHandlers> handlers, ForegroundExecutor executor,
               bool focused);
    ~UiaAdapter();
    UiaAdapter(const UiaAdapter&) = delete;
    UiaAdapter& operator=(const UiaAdapter&) = delete;

    // WM_GETOBJECT: the answer for the root object, and for the client object the
    // system's bridge to older (MSAA) clients over the root's provider when the system has
    // one; none for any other object id, or when the system gives nothing.
    std::optional<LRESULT> get_object(WPARAM wparam, LPARAM lparam);
    // The framework's changes of the tree.
    void apply(AccessTreeUpdate update);
    // WM_ACTIVATE: the window gained or lost the keyboard focus.
    void set_window_focused(bool focused);
    // The window goes.
    void disconnect();

    // Whether a client reached the tree (and the framework builds it).
    bool active() const { return active_; }
    // Once no client listens for events, the framework goes on building the tree while a
    // client holds a provider of the window, and for this long after the last WM_GETOBJECT
    // (a client between asking and taking hold, or one whose hold cannot be seen).
    static constexpr std::chrono::seconds default_quiet_period{30};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void set_clock(Clock clock, std::chrono::milliseconds quiet_period);
    // A new reference to the root's provider; none once disconnected.
    IRawElementProviderSimple* root_provider();

  private:
    void activate();
    void deactivate();
    // Whether the tree is still wanted with no client listening for events.
    bool still_wanted() const;

    std::shared_ptr<uia::Shared> shared_;
    std::shared_ptr<AccessibilityHandlers> handlers_;
    bool active_ = false;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::milliseconds quiet_period_ = default_quiet_period;
    std::optional<std::chrono::steady_clock::time_point> last_asked_;
    // The system's bridge for older clients holds the root: it lets go when the window goes.
    bool bridged_ = false;
};

}  // namespace vela

#pragma once
// Tests of programs on the framework's Windows platform read a window as a screen reader
// does: through the window's UI Automation provider, on the caller's thread as a client in
// the process would, and through the system's own client where it answers. The events the
// providers raise are heard in the system's place while a recorder lives (Wine's client
// hears none). Windows only.

#include <windows.h>

#include <oaidl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela::uia {
struct Api;
}

namespace vela::testing {

class UiaReader {
  public:
    // Asks the window for its tree as a client does (WM_GETOBJECT) and holds its root.
    explicit UiaReader(HWND window);
    ~UiaReader();
    UiaReader(const UiaReader&) = delete;
    UiaReader& operator=(const UiaReader&) = delete;

    bool connected() const { return root_ != nullptr; }

    struct Node {
        std::string name;
        long control_type = 0;
        // IsOffscreen; none when the element does not say.
        std::optional<bool> offscreen;
    };
    // Every element below the window's, depth first (reading order), as they are now.
    std::vector<Node> nodes() const;
    // The place in reading order of the first element with the name.
    std::optional<std::size_t> find(std::string_view name) const;
    std::optional<bool> offscreen(std::size_t at) const;
    // The element's Selection pattern: the names of its chosen items; none without one.
    std::optional<std::vector<std::string>> selection(std::size_t at) const;
    // The element's Invoke and ScrollItem patterns; what the call answered (E_NOINTERFACE
    // without the pattern, E_INVALIDARG for no element there).
    long invoke(std::size_t at) const;
    long scroll_into_view(std::size_t at) const;
    // The element's Scroll pattern along the vertical axis: whether it scrolls that way,
    // how far it is scrolled and how much of it shows (percentages; -1 for the percentage
    // when it does not scroll); none without the pattern.
    struct Scroll {
        bool scrollable = false;
        double percent = 0;
        double view_size = 0;
    };
    std::optional<Scroll> vertical_scroll(std::size_t at) const;
    // Scrolls it down to the percentage through its Scroll pattern; what the call answered
    // (E_NOINTERFACE without the pattern, E_INVALIDARG for no element there).
    long set_vertical_percent(std::size_t at, double percent) const;

  private:
    struct Walk;
    std::unique_ptr<Walk> walk() const;

    void* root_ = nullptr;
};

// The names of the elements in an array a Selection pattern answers (which it destroys).
std::vector<std::string> element_names(SAFEARRAY* array);

// The window's name as the system's own client reads it from the window's handle, `reads`
// times from the one element it holds, `apart` between reads (a client that polls); empty
// where the system has no client. Call it off the window's thread while that thread runs
// its messages: the client asks the window.
std::vector<std::string> system_client_names(HWND window, int reads, DWORD apart_ms);

// The name an older (MSAA) client reads of the window's client object; none when the
// system gives it no object.
std::optional<std::string> msaa_client_name(HWND window);

// While it lives, a client listens: what the providers raise is recorded here instead of
// reaching the system. One at a time.
class UiaEventRecorder {
  public:
    UiaEventRecorder();
    ~UiaEventRecorder();
    UiaEventRecorder(const UiaEventRecorder&) = delete;
    UiaEventRecorder& operator=(const UiaEventRecorder&) = delete;

    struct Heard {
        std::string element;
        int event = 0;
        friend bool operator==(const Heard&, const Heard&) = default;
    };
    std::vector<Heard> take();

    // UIA_Invoke_InvokedEventId.
    static constexpr int invoked_event = 20009;

  private:
    std::unique_ptr<uia::Api> api_;
};

}  // namespace vela::testing

// Reading a window of the framework's Windows platform as a screen reader does, for tests:
// the provider's tree walked through its own interfaces, the system's client, the MSAA road,
// and the events the providers raise heard in the system's place.

#include "vela/windows/testing/uia_reader.h"

#include "win/uia_adapter.h"
#include "win/uia_api.h"
#include "win/windows_window.h"

#include <oleacc.h>
#include <oleauto.h>

#include <mutex>
#include <type_traits>
#include <utility>

namespace vela::testing {

namespace {

// Reads a window's accessibility tree and records the events its providers raise. UiaReader holds
// the root provider, and its element methods take a fresh walk of the tree, so a position stays
// meaningful only while the tree keeps its order. Two free functions read the window's name
// through system libraries loaded at run time instead. UiaEventRecorder swaps in a function table
// whose callbacks write to one log shared by the whole process and guarded by a mutex. Text is
// narrowed to ASCII throughout, with one question mark for each other UTF-16 unit.
std::string narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += text[i] < 128 ? char(text[i]) : '?';
    return out;
}

// A null BSTR is a valid empty string, and the length comes from its prefix, so embedded zeros do
// not cut the text short.
std::string narrow(BSTR text) {
    return text ? narrow(text, SysStringLen(text)) : std::string();
}

// The result carries its own reference, which the caller must release; null covers both a null
// source and an interface the object does not have.
template <class I>
I* query(IUnknown* from) {
    void* out = nullptr;
    if (!from || FAILED(from->QueryInterface(__uuidof(I), &out))) return nullptr;
    return static_cast<I*>(out);
}

// A failed call, or a value that is not a string, reads as an empty name, so callers cannot tell
// these from an element whose name is empty.
std::string name_of(IRawElementProviderSimple* p) {
    VARIANT v;
    VariantInit(&v);
    std::string out;
    if (SUCCEEDED(p->GetPropertyValue(uia::name_property, &v)) && v.vt == VT_BSTR) out = narrow(v.bstrVal);
    // This frees the string held in the variant, so the text has to be copied out before it.
    VariantClear(&v);
    return out;
}

}  // namespace

// The elements below the root in reading order, each held for the walk's length.
struct UiaReader::Walk {
    // Each pointer here owns one reference, released when the walk ends, so a pointer taken from
    // at() must not outlive its Walk.
    std::vector<IRawElementProviderSimple*> elements;
    ~Walk() {
        for (auto* p : elements)
            p->Release();
    }
    IRawElementProviderSimple* at(std::size_t i) const { return i < elements.size() ? elements[i] : nullptr; }
};

UiaReader::UiaReader(HWND window) {
    (void)SendMessageW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
    auto core = window_core(window);
    // root_ stays null without a record or an adapter; walk() then yields no elements and
    // connected() is false. The destructor releases this reference.
    if (core && core->accessibility) root_ = core->accessibility->root_provider();
}

UiaReader::~UiaReader() {
    if (root_) static_cast<IRawElementProviderSimple*>(root_)->Release();
}

std::unique_ptr<UiaReader::Walk> UiaReader::walk() const {
    auto out = std::make_unique<Walk>();
    if (!root_) return out;
    // Depth first: the first child, else the next sibling, else the parent's next one.
    auto step = [](IRawElementProviderSimple* from, NavigateDirection direction) -> IRawElementProviderSimple* {
        // Navigation belongs to the fragment interface and properties to the simple one, so each
        // step converts there and back, releasing the references in between. An element lacking
        // either interface ends that direction as if nothing were there.
        auto* fragment = query<IRawElementProviderFragment>(from);
        if (!fragment) return nullptr;
        IRawElementProviderFragment* to = nullptr;
        fragment->Navigate(direction, &to);
        fragment->Release();
        if (!to) return nullptr;
        auto* simple = query<IRawElementProviderSimple>(to);
        to->Release();
        return simple;
    };
    auto* root = static_cast<IRawElementProviderSimple*>(root_);
    // The stack holds the ancestors of the current element without references of its own; the
    // elements list keeps them alive.
    std::vector<IRawElementProviderSimple*> stack;
    IRawElementProviderSimple* at = step(root, NavigateDirection_FirstChild);
    // The cap bounds the walk even if the providers' navigation never comes to an end.
    while (at && out->elements.size() < 100000) {
        out->elements.push_back(at);
        if (auto* child = step(at, NavigateDirection_FirstChild)) {
            stack.push_back(at);
            at = child;
            continue;
        }
        IRawElementProviderSimple* next = step(at, NavigateDirection_NextSibling);
        // At the end of a sibling list, climb until some ancestor has a next sibling. For A with
        // child B, followed by C, B has no sibling, so A is popped and C comes next: the order is
        // A, B, C.
        while (!next && !stack.empty()) {
            next = step(stack.back(), NavigateDirection_NextSibling);
            stack.pop_back();
        }
        at = next;
    }
    return out;
}

std::vector<UiaReader::Node> UiaReader::nodes() const {
    std::vector<Node> out;
    auto all = walk();
    for (std::size_t i = 0; i < all->elements.size(); ++i) {
        Node node;
        node.name = name_of(all->elements[i]);
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(all->elements[i]->GetPropertyValue(uia::control_type_property, &v)) && v.vt == VT_I4)
            node.control_type = v.lVal;
        VariantClear(&v);
        // This takes a walk of its own, so position i is looked up again in the tree as it is at
        // that moment.
        node.offscreen = offscreen(i);
        out.push_back(std::move(node));
    }
    return out;
}

// Names are compared after narrowing, so an element named with a single é is found as "?" and not
// by its UTF-8 spelling. Among duplicates the first in reading order wins.
std::optional<std::size_t> UiaReader::find(std::string_view name) const {
    auto all = walk();
    for (std::size_t i = 0; i < all->elements.size(); ++i)
        if (name_of(all->elements[i]) == name) return i;
    return std::nullopt;
}

std::optional<bool> UiaReader::offscreen(std::size_t at) const {
    auto all = walk();
    IRawElementProviderSimple* element = all->at(at);
    if (!element) return std::nullopt;
    VARIANT v;
    VariantInit(&v);
    // Stays empty when the call fails or answers with another type, which keeps "does not say"
    // apart from false.
    std::optional<bool> out;
    if (SUCCEEDED(element->GetPropertyValue(uia::is_offscreen_property, &v)) && v.vt == VT_BOOL)
        out = v.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    return out;
}

std::optional<std::vector<std::string>> UiaReader::selection(std::size_t at) const {
    auto all = walk();
    IRawElementProviderSimple* element = all->at(at);
    IUnknown* pattern = nullptr;
    if (!element || FAILED(element->GetPatternProvider(uia::selection_pattern, &pattern)) || !pattern)
        return std::nullopt;
    auto* selection = query<uia::ISelectionProvider>(pattern);
    // The query took its own reference, so the pattern pointer can go whether or not the query
    // succeeded.
    pattern->Release();
    if (!selection) return std::nullopt;
    SAFEARRAY* array = nullptr;
    HRESULT answer = selection->GetSelection(&array);
    selection->Release();
    if (FAILED(answer) || !array) return std::nullopt;
    // Ownership of the array passes on here; element_names destroys it.
    return element_names(array);
}

std::vector<std::string> element_names(SAFEARRAY* array) {
    std::vector<std::string> out;
    // These starting bounds describe an empty range, so the loop does not run if the bounds cannot
    // be read.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        IUnknown* item = nullptr;
        SafeArrayGetElement(array, &i, &item);
        // Items without the simple provider interface are left out, so the result can be shorter
        // than the array.
        if (auto* chosen = query<IRawElementProviderSimple>(item)) {
            out.push_back(name_of(chosen));
            chosen->Release();
        }
        // SafeArrayGetElement hands out an added reference, separate from the one the array drops
        // when it is destroyed.
        if (item) item->Release();
    }
    SafeArrayDestroy(array);
    return out;
}

long UiaReader::invoke(std::size_t at) const {
    auto all = walk();
    IRawElementProviderSimple* element = all->at(at);
    if (!element) return E_INVALIDARG;
    // The element object itself is asked for the interface, not GetPatternProvider, so the pattern
    // is found only if that same object implements it. scroll_into_view works the same way.
    auto* invoke = query<uia::IInvokeProvider>(element);
    if (!invoke) return E_NOINTERFACE;
    HRESULT answer = invoke->Invoke();
    invoke->Release();
    return answer;
}

long UiaReader::scroll_into_view(std::size_t at) const {
    auto all = walk();
    IRawElementProviderSimple* element = all->at(at);
    if (!element) return E_INVALIDARG;
    auto* item = query<uia::IScrollItemProvider>(element);
    if (!item) return E_NOINTERFACE;
    HRESULT answer = item->ScrollIntoView();
    item->Release();
    return answer;
}

namespace {

// Accepts a null element, so vertical_scroll can pass on a position past the end unchecked. The
// caller releases the result.
uia::IScrollProvider* scroll_pattern_of(IRawElementProviderSimple* element) {
    IUnknown* pattern = nullptr;
    if (!element || FAILED(element->GetPatternProvider(uia::scroll_pattern, &pattern)) || !pattern) return nullptr;
    auto* scroll = query<uia::IScrollProvider>(pattern);
    pattern->Release();
    return scroll;
}

}  // namespace

std::optional<UiaReader::Scroll> UiaReader::vertical_scroll(std::size_t at) const {
    auto all = walk();
    uia::IScrollProvider* scroll = scroll_pattern_of(all->at(at));
    if (!scroll) return std::nullopt;
    Scroll out;
    BOOL scrollable = FALSE;
    // The reads stop at the first failure, and the caller then gets no value instead of a partly
    // filled one.
    const bool read = SUCCEEDED(scroll->get_VerticallyScrollable(&scrollable)) &&
                      SUCCEEDED(scroll->get_VerticalScrollPercent(&out.percent)) &&
                      SUCCEEDED(scroll->get_VerticalViewSize(&out.view_size));
    scroll->Release();
    if (!read) return std::nullopt;
    out.scrollable = scrollable != FALSE;
    return out;
}

long UiaReader::set_vertical_percent(std::size_t at, double percent) const {
    auto all = walk();
    IRawElementProviderSimple* element = all->at(at);
    if (!element) return E_INVALIDARG;
    uia::IScrollProvider* scroll = scroll_pattern_of(element);
    if (!scroll) return E_NOINTERFACE;
    // The first argument is the horizontal axis; no_scroll asks for no movement there.
    HRESULT answer = scroll->SetScrollPercent(uia::no_scroll, percent);
    scroll->Release();
    return answer;
}

std::vector<std::string> system_client_names(HWND window, int reads, DWORD apart_ms) {
    std::vector<std::string> out;
    HMODULE module = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return out;
    using Node = void*;
    auto get = [&](const char* name, auto& slot) {
        // The slot's own type supplies the function signature, so each pointer must be declared
        // exactly as the export is. A missing export leaves it null, which the check below
        // catches.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            reinterpret_cast<void*>(GetProcAddress(module, name)));
    };
    HRESULT(WINAPI * from_handle)(HWND, Node*) = nullptr;
    HRESULT(WINAPI * property)(Node, PROPERTYID, VARIANT*) = nullptr;
    BOOL(WINAPI * release)(Node) = nullptr;
    get("UiaNodeFromHandle", from_handle);
    get("UiaGetPropertyValue", property);
    get("UiaNodeRelease", release);
    if (!from_handle || !property || !release) return out;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Node node = nullptr;
    // One node serves all the reads, so a later read shows whether a name change reaches a client
    // that already holds the element.
    if (SUCCEEDED(from_handle(window, &node)) && node) {
        for (int read = 0; read < reads; ++read) {
            // The pause falls only between reads: 3 reads 50 ms apart sleep twice, 100 ms in all.
            if (read > 0) Sleep(apart_ms);
            VARIANT v;
            VariantInit(&v);
            const HRESULT answer = property(node, uia::name_property, &v);
            // The placeholder keeps one entry per read, so positions in the result match the order
            // of polling.
            out.push_back(SUCCEEDED(answer) && v.vt == VT_BSTR ? narrow(v.bstrVal) : "<no name>");
            VariantClear(&v);
        }
        release(node);
    }
    CoUninitialize();
    return out;
}

std::optional<std::string> msaa_client_name(HWND window) {
    HMODULE module = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return std::nullopt;
    auto from_window = reinterpret_cast<HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module, "AccessibleObjectFromWindow")));
    if (!from_window) return std::nullopt;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::optional<std::string> out;
    IAccessible* object = nullptr;
    if (SUCCEEDED(from_window(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                              reinterpret_cast<void**>(&object))) &&
        object) {
        VARIANT self;
        VariantInit(&self);
        // An integer variant holding CHILDID_SELF asks for the object's own name and not that of
        // one of its children.
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        // A call that succeeds without a string gives an empty name, while a failed call leaves
        // the result without a value.
        if (SUCCEEDED(object->get_accName(self, &name))) out = narrow(name);
        SysFreeString(name);
        object->Release();
    }
    CoUninitialize();
    return out;
}

namespace {

// The mutex guards both the pointer and the log, as events may be raised on a thread other than
// the one that calls take().
std::mutex recorder_mutex;
std::vector<UiaEventRecorder::Heard>* recorded = nullptr;

BOOL WINAPI recorder_listening() {
    return TRUE;
}
HRESULT WINAPI recorder_event(IRawElementProviderSimple* element, EVENTID event) {
    // The name is read before locking because it calls into the provider; if that call raised an
    // event on this thread, the callback would lock the same non-recursive mutex again.
    std::string name = name_of(element);
    std::lock_guard lock(recorder_mutex);
    if (recorded) recorded->push_back({std::move(name), event});
    return S_OK;
}
// The property id lands in the event field of Heard, and the old and new values are dropped.
HRESULT WINAPI recorder_property(IRawElementProviderSimple* element, PROPERTYID property, VARIANT, VARIANT) {
    return recorder_event(element, property);
}
// Each structure change is logged under one event id, without the kind of change or the runtime
// id.
HRESULT WINAPI recorder_structure(IRawElementProviderSimple* element, int, int*, int) {
    return recorder_event(element, uia::structure_changed_event);
}

std::vector<UiaEventRecorder::Heard> recorder_log;

}  // namespace

// The table starts as a copy of the current one, so entries not replaced below keep their
// functions.
UiaEventRecorder::UiaEventRecorder() : api_(std::make_unique<uia::Api>(uia::api())) {
    api_->clients_are_listening = recorder_listening;
    api_->raise_automation_event = recorder_event;
    api_->raise_property_changed_event = recorder_property;
    api_->raise_structure_changed_event = recorder_structure;
    // Notifications have no callback here, so they never show up in the log.
    api_->raise_notification_event = nullptr;
    {
        std::lock_guard lock(recorder_mutex);
        recorder_log.clear();
        recorded = &recorder_log;
    }
    // Installed last, once the callbacks and the emptied log are ready to receive events.
    uia::use_api(api_.get());
}

UiaEventRecorder::~UiaEventRecorder() {
    // The table must be withdrawn before api_ is destroyed, which happens after this body ends.
    uia::use_api(nullptr);
    std::lock_guard lock(recorder_mutex);
    recorded = nullptr;
}

std::vector<UiaEventRecorder::Heard> UiaEventRecorder::take() {
    std::lock_guard lock(recorder_mutex);
    // Leaves the log empty, so each event is handed out once and the next call returns only what
    // was heard since.
    return std::exchange(recorder_log, {});
}

}  // namespace vela::testing

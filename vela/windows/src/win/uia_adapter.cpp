// The window's UI Automation adapter: the providers of its accessibility tree, their
// patterns and the events raised when the framework's updates change the tree.

#include "uia_adapter.h"

#include "uia_api.h"
#include "uia_text.h"
#include "vela/backend/dispatcher.h"
#include "vela/backend/runnable.h"
#include "wide_string.h"

#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vela {

namespace uia {

// Answers UI Automation clients from an AccessTree that the window's framework feeds. Providers,
// text ranges and selection patterns share one Shared: they look their node up by id at each call,
// under its mutex, and hand a client's actions to the UI thread through Shared::post. UiaAdapter
// fills the tree when a client first asks, applies updates to it and raises the events. Its
// disconnect marks the state dead and gives back the adapter's providers; objects that clients
// still hold then answer that the element is not available.
class NodeProvider;
struct Shared;

// A new Selection pattern object of the list; it holds the list's provider (the caller
// has its one reference).
IUnknown* selection_pattern_of(const std::shared_ptr<Shared>& shared, AccessNodeId id,
                               IRawElementProviderSimple* list);

namespace {

// The one answer for a node that has left the tree and for a window that has ended. A client may
// keep a provider long after either, so methods that read the node test for this first.
HRESULT not_available() {
    return element_not_available;
}

// One reference to a provider, given back when the holder goes.
class ProviderRef {
  public:
    // Takes over the reference the caller has.
    static ProviderRef adopt(IRawElementProviderSimple* provider) { return ProviderRef(provider); }
    // Adds a reference of its own.
    static ProviderRef add(IRawElementProviderSimple* provider) {
        // A null provider is allowed and makes an empty holder, which gives nothing back in the
        // end.
        if (provider) provider->AddRef();
        return ProviderRef(provider);
    }
    // The source is left null, so the one reference is given back once, by the last holder.
    // Shared::post relies on this when it moves the holder into the closure it sends to the UI
    // thread.
    ProviderRef(ProviderRef&& other) noexcept : provider_(std::exchange(other.provider_, nullptr)) {}
    // With the move constructor declared, the language also leaves the class without copies, so
    // the same reference cannot end up in two holders.
    ProviderRef& operator=(ProviderRef&&) = delete;
    ~ProviderRef() {
        if (provider_) provider_->Release();
    }

    IRawElementProviderSimple* get() const { return provider_; }

  private:
    explicit ProviderRef(IRawElementProviderSimple* provider) : provider_(provider) {}

    // Owned, one reference; null when empty or moved from.
    IRawElementProviderSimple* provider_;
};

// The switch has no default case, so a compiler that warns of unhandled enumerators can point at a
// role added later. A value outside the listed roles falls through to the group type at the end.
long control_type(const AccessNode& node) {
    switch (node.role) {
        case AccessRole::window:
            return window_control;
        case AccessRole::pane:
            return pane_control;
        case AccessRole::group:
            return group_control;
        // A button that says whether it is the chosen one is an option of a row: a reader
        // hears a radio button and whether it is checked, where a button's state goes unsaid.
        case AccessRole::button:
            // This tests whether the button has a selected value, not what the value is: a button
            // with selected = false is still a radio button, while one without the value is a
            // plain button.
            return node.selected ? radio_button_control : button_control;
        case AccessRole::check_box:
            return check_box_control;
        // A switch reads as a button that toggles, as the system's own switches do.
        case AccessRole::switch_:
            return button_control;
        case AccessRole::text:
            return text_control;
        case AccessRole::edit:
            return edit_control;
        case AccessRole::list:
            return list_control;
        case AccessRole::list_item:
            return list_item_control;
        case AccessRole::menu:
            return menu_control;
        case AccessRole::menu_item:
            return menu_item_control;
        case AccessRole::tab:
            return tab_control;
        case AccessRole::tab_item:
            return tab_item_control;
        case AccessRole::scroll_bar:
            return scroll_bar_control;
        case AccessRole::document:
            return document_control;
    }
    return group_control;
}

// What a node's value reads as: an edit's text. A document is read through its text.
std::optional<std::string> value_of(const AccessNode& node) {
    // A value that is set wins, even an empty one. An edit without one reads as an empty string,
    // which keeps the value pattern supported for it; another role without a value yields nothing,
    // and supports then refuses the pattern.
    if (node.value) return node.value;
    if (node.role == AccessRole::edit) return std::string();
    return std::nullopt;
}

// The one test of which patterns a node has. GetPatternProvider calls it directly and
// QueryInterface through has, so both ways to a pattern agree. It reads the tree, so the caller
// holds the mutex. The answer follows the node's present state and may change with an update.
bool supports(const AccessTree& tree, const AccessNode& node, PATTERNID pattern) {
    switch (pattern) {
        case invoke_pattern:
            return node.actions.has(AccessAction::invoke);
        case selection_pattern:
            return tree.is_selection_container(node.id);
        case scroll_pattern:
            // Both are needed: the scroll state answers the percentages and view sizes, and the
            // action is what Scroll and SetScrollPercent send.
            return node.scroll.has_value() && node.actions.has(AccessAction::scroll);
        case toggle_pattern:
            return node.toggle.has_value();
        case value_pattern:
            return value_of(node).has_value();
        case expand_collapse_pattern:
            return node.expanded.has_value();
        case selection_item_pattern:
            return node.selected.has_value();
        case text_pattern:
            return node.role == AccessRole::document;
        case scroll_item_pattern:
            return node.actions.has(AccessAction::scroll_into_view);
        default:
            return false;
    }
}

// The length is passed on, so the string is copied whole even with a zero character inside. The
// caller owns the result: it goes to the client, inside a VARIANT or as an out value, or is freed
// with SysFreeString.
BSTR to_bstr(const std::string& text) {
    std::wstring wide = to_wide(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Asked of a text range a client hands back, to learn that it is one of ours.
const GUID text_range_self = {0x6b0e3f5a, 0x9d42, 0x4c17, {0x8e, 0x21, 0x5a, 0x73, 0xc4, 0x0d, 0x2b, 0x96}};

// An array of COM objects as a client takes it; the array holds its own references.
template <class T>
SAFEARRAY* unknown_array(const std::vector<T*>& objects) {
    // No objects give an array of length zero, not null; null means that the array could not be
    // created. Putting an interface into a VT_UNKNOWN array adds a reference to it, so the caller
    // still has to release the references it came with.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(objects.size()));
    if (!array) return nullptr;
    for (LONG i = 0; i < static_cast<LONG>(objects.size()); ++i)
        SafeArrayPutElement(array, &i, static_cast<IUnknown*>(objects[static_cast<std::size_t>(i)]));
    return array;
}

SAFEARRAY* double_array(const std::vector<double>& values) {
    // The values lie flat in one dimension: two rectangles of four numbers each make an array of
    // eight.
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    if (!array) return nullptr;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
        SafeArrayPutElement(array, &i, const_cast<double*>(&values[static_cast<std::size_t>(i)]));
    return array;
}

}  // namespace

// Held through shared_ptr by the adapter and by every provider, range and selection pattern, so it
// outlives the adapter for as long as a client keeps one of them. The provider map points back at
// objects that hold this state. That circle is broken when apply takes a removed node out of the
// map or disconnect empties it.
struct Shared {
    // Set once in the adapter's constructor and not changed after, which is why the adapter also
    // reads it without the lock.
    HWND hwnd = nullptr;
    std::shared_ptr<Dispatcher> dispatcher;
    // Weak, so that an action still waiting in the dispatcher does not keep the handlers alive: if
    // they are gone when it runs, it does nothing.
    std::weak_ptr<AccessibilityHandlers> handlers;

    // Not recursive. Helpers marked as running under the lock must not take it again, and has,
    // which takes it, must not be called while it is held. Calls into the system that can come
    // back to a provider, such as raising events, are made after it is released.
    std::mutex mutex;
    // Guarded by the mutex from here on.
    AccessTree tree;
    // Goes from true to false once, in disconnect, and never back. From then on the node lookups
    // find nothing and no new provider is made.
    bool alive = true;
    // Kept apart from the tree's focus: a node has the keyboard focus only while it is the tree's
    // focused node and the window itself is focused.
    bool window_focused = false;
    // What each live node last said, so that it speaks again only when that changes. The
    // UI thread's alone.
    std::map<AccessNodeId, std::string> announced;
    // Every provider handed out, one reference each, so that a node keeps its provider and
    // the window's end can disconnect them all.
    std::map<AccessNodeId, NodeProvider*> providers;

    // A new reference to the node's provider; null for an unknown node. Under the lock.
    NodeProvider* provider_locked(const std::shared_ptr<Shared>& self, AccessNodeId id);
    // Whether a provider is held by anyone but this adapter. Under the lock.
    bool held_locked() const;
    // Sends the action to the UI thread, where the framework runs it as input would.
    // `invoked`: the element whose Invoke asked; once the action ran there, a client that
    // listens hears it was invoked. Takes the reference.
    void post(AccessActionRequest request, IRawElementProviderSimple* invoked = nullptr) {
        (void)dispatcher->dispatch_on_main_thread(
            Runnable([handlers = handlers, request = std::move(request),
                      invoked = ProviderRef::adopt(invoked)]() mutable {
                // Locked for the length of the run, so the handlers cannot go while the action
                // uses them. If they are already gone, ran is false and no event follows. The
                // provider in invoked is released with the closure, whether the action ran or not.
                auto live = handlers.lock();
                const bool ran = live && live->action && live->action(std::move(request));
                const Api& system = api();
                // Only an Invoke call brings a provider along; for the other actions invoked is
                // empty and no event is raised here. The event comes after the action, so a client
                // that reacts to it sees the action already handled.
                if (ran && invoked.get() && system.listening() && system.raise_automation_event)
                    system.raise_automation_event(invoked.get(), invoked_event);
            }),
            Priority::high);
    }
};

// A range of a document's text. It keeps two offsets and reads the document as the
// tree has it at each call, so it follows the screen; offsets past a shorter text are
// brought back to its end. It holds the document's provider: a client that holds a range
// holds the document, and the tree is kept current for it.
class TextRange final : public ITextRangeProvider {
  public:
    // A new range starts with one reference, which belongs to whoever created it. That is why the
    // methods that hand out a new range do so without AddRef. The span is stored as given and
    // clamped to the text only when it is used.
    TextRange(std::shared_ptr<Shared> shared, AccessNodeId document, TextSpan span,
              IRawElementProviderSimple* document_provider)
        : shared_(std::move(shared)),
          document_(document),
          span_(span),
          document_provider_(ProviderRef::add(document_provider)) {}

    // The private text_range_self id is answered with the same ITextRangeProvider pointer as the
    // public ids. The helper ours casts back along exactly that path, so the two have to stay in
    // step.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ITextRangeProvider) || iid == text_range_self)
            *object = static_cast<ITextRangeProvider*>(this);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is taken into a local first, because the member may no longer be read once the
        // object has deleted itself.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The mutex covers the span as well as the tree, so a range that another thread is moving
        // is copied whole. The copy keeps its own span from then on.
        std::lock_guard lock(shared_->mutex);
        if (!document()) return element_not_available;
        *out = new TextRange(shared_, document_, span_, document_provider_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* out) override {
        if (!out) return E_POINTER;
        *out = FALSE;
        // A client may pass an object that is not ours, and asking it runs foreign code, so this
        // happens before the mutex is taken.
        TextRange* other = ours(range);
        if (!other) return E_INVALIDARG;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        // Both spans are clamped before they are compared. In a text of 10 characters, {8, 20} and
        // {8, 10} are therefore the same range. A range of another document is an ordinary "not
        // equal", while CompareEndpoints refuses one with an error.
        DocumentText text(node->lines);
        *out = other->document_ == document_ && text.clamp(other->span_) == text.clamp(span_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* target, int target_endpoint,
                                               int* out) override {
        if (!out) return E_POINTER;
        *out = 0;
        TextRange* other = ours(target);
        if (!other || other->document_ != document_) return E_INVALIDARG;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        DocumentText text(node->lines);
        const std::size_t here = end_of(text.clamp(span_), endpoint);
        // The offsets are unsigned, so the smaller is taken from the larger and the sign is added
        // afterwards: 3 against 8 gives -5, and 8 against 3 gives 5.
        const std::size_t there = end_of(text.clamp(other->span_), target_endpoint);
        *out = here < there ? -static_cast<int>(there - here) : static_cast<int>(here - there);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) override {
        // The range changes only after the document was found, so a failed call leaves it as it
        // was. The text is built from the node's present lines each time, and the unit is
        // therefore the one on the screen now.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        span_ = DocumentText(node->lines).enclosing(span_, text_step(unit));
        return S_OK;
    }
    // The text has one look throughout: no attribute run ends inside it.
    HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID, VARIANT, BOOL,
                                            ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        // Success with a null range tells the client that the search found nothing. An error is
        // kept for a document that is gone.
        return document() ? S_OK : element_not_available;
    }
    HRESULT STDMETHODCALLTYPE FindText(BSTR needle, BOOL backward, BOOL ignore_case,
                                       ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!needle) return E_INVALIDARG;
        // The length comes from the BSTR itself, not from a terminator. An empty needle is refused
        // below, as the string search would otherwise find it at once and give back an empty
        // range.
        std::wstring wanted(needle, SysStringLen(needle));
        if (wanted.empty()) return E_INVALIDARG;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        DocumentText text(node->lines);
        // Only the text inside the range is searched, in a copy, so positions found there count
        // from span.start and not from the start of the document.
        TextSpan span = text.clamp(span_);
        std::wstring within = text.text().substr(span.start, span.end - span.start);
        // Both copies are lowered in place without a change of length. A position found in the
        // lowered text is thus also right for the original.
        if (ignore_case) {
            CharLowerBuffW(within.data(), static_cast<DWORD>(within.size()));
            CharLowerBuffW(wanted.data(), static_cast<DWORD>(wanted.size()));
        }
        // Searching backward takes the last match in the range, forward the first. With a range of
        // {10, 30} and a needle of 5 characters found at 4, the new range is {14, 19}. No match is
        // success with a null range.
        const std::size_t at = backward ? within.rfind(wanted) : within.find(wanted);
        if (at == std::wstring::npos) return S_OK;
        *out = new TextRange(shared_, document_, TextSpan{span.start + at, span.start + at + wanted.size()},
                             document_provider_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* out) override {
        if (!out) return E_POINTER;
        VariantInit(out);
        {
            // The lock is needed only to see that the document lives. What follows does not depend
            // on the tree, and the system is called without the mutex.
            std::lock_guard lock(shared_->mutex);
            if (!document()) return element_not_available;
        }
        // The document offers no way to edit its text through a range, so this attribute has a
        // definite answer for every range.
        if (attribute == is_read_only_attribute) {
            out->vt = VT_BOOL;
            out->boolVal = VARIANT_TRUE;
            return S_OK;
        }
        // Any other attribute: "not supported", as the system spells it.
        IUnknown* not_supported = nullptr;
        // The reference the system returns with its marker object goes to the client inside the
        // variant and is not released here. Where the function is missing or fails, the variant
        // stays empty and the call still succeeds.
        if (api().get_reserved_not_supported_value &&
            SUCCEEDED(api().get_reserved_not_supported_value(&not_supported)) && not_supported) {
            out->vt = VT_UNKNOWN;
            out->punkVal = not_supported;
        }
        return S_OK;
    }
    // One rectangle per line the range touches, on the screen: the screen's rows share
    // the document's height; a line spans the document's width. An empty range (the caret)
    // is a rectangle of no width at its line's left.
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        DocumentText text(node->lines);
        TextSpan span = text.clamp(span_);
        // A node's bounds count from the corner of the window's client area, while clients expect
        // screen coordinates, so the screen position of that corner is added.
        POINT origin{0, 0};
        ClientToScreen(shared_->hwnd, &origin);
        const double left = origin.x + double(node->bounds.origin.x);
        const double top = origin.y + double(node->bounds.origin.y);
        const double row = double(node->bounds.size.height) / double(text.line_count());
        const std::size_t first = text.line_of(span.start);
        // The end is exclusive. A range over a line and its break ends where the next line starts,
        // and taking the character before the end keeps that next line out. An empty range has no
        // last character, so its own line is used; at offset 0 the subtraction would wrap round.
        const std::size_t last = span.empty() ? first : text.line_of(span.end - 1);
        std::vector<double> values;
        for (std::size_t line = first; line <= last; ++line) {
            // Each rectangle is left, top, width and height, in that order, appended to one flat
            // list.
            values.insert(values.end(), {left, top + row * double(line),
                                         span.empty() ? 0.0 : double(node->bounds.size.width), row});
        }
        *out = double_array(values);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) override;
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        DocumentText text(node->lines);
        TextSpan span = text.clamp(span_);
        std::size_t length = span.end - span.start;
        // A negative maximum means the whole range; zero gives an empty string. With a range of 12
        // characters, a maximum of 5 returns the first 5 and 50 returns all 12.
        if (max_length >= 0) length = std::min(length, static_cast<std::size_t>(max_length));
        *out = SysAllocStringLen(text.text().data() + span.start, static_cast<UINT>(length));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* out) override {
        if (!out) return E_POINTER;
        *out = 0;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        *out = DocumentText(node->lines).move(span_, text_step(unit), count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* out) override {
        if (!out) return E_POINTER;
        *out = 0;
        // Any endpoint value other than endpoint_end is treated as the start, the same rule as in
        // end_of.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        *out =
            DocumentText(node->lines).move_endpoint(span_, endpoint == endpoint_end, text_step(unit), count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* target,
                                                  int target_endpoint) override {
        TextRange* other = ours(target);
        if (!other || other->document_ != document_) return E_INVALIDARG;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return element_not_available;
        DocumentText text(node->lines);
        const std::size_t to = end_of(text.clamp(other->span_), target_endpoint);
        TextSpan span = text.clamp(span_);
        // The endpoint that moves drags the other along when it would pass it, so the start never
        // lies after the end. From {5, 9}, moving the end to 3 gives {3, 3}; moving the start to
        // 12 gives {12, 12}; moving the end to 7 gives {5, 7}.
        if (endpoint == endpoint_end) {
            span.end = to;
            span.start = std::min(span.start, to);
        } else {
            span.start = to;
            span.end = std::max(span.end, to);
        }
        span_ = span;
        return S_OK;
    }
    // The screen's text is not selected from here: the terminal selects with the mouse.
    HRESULT STDMETHODCALLTYPE Select() override { return checked(invalid_operation); }
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return checked(invalid_operation); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return checked(invalid_operation); }
    // The text is the visible screen: every range of it is in view.
    HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override { return checked(S_OK); }
    HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A document has no child elements, so the answer is an empty array and not null. Null can
        // only mean that the array could not be made.
        std::lock_guard lock(shared_->mutex);
        if (!document()) return element_not_available;
        *out = unknown_array(std::vector<IUnknown*>{});
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    // Private, so that a range cannot live on the stack or be deleted from outside: Release is the
    // only way it ends.
    ~TextRange() = default;

    static std::size_t end_of(TextSpan span, int endpoint) {
        return endpoint == endpoint_end ? span.end : span.start;
    }
    // The range behind an interface a client hands back; null for another's. Borrowed.
    static TextRange* ours(ITextRangeProvider* range) {
        if (!range) return nullptr;
        void* self = nullptr;
        // Only our own ranges know the private id, so success proves the type. The pointer has to
        // go back through ITextRangeProvider, the type under which QueryInterface gave it out,
        // before it becomes a TextRange.
        if (FAILED(range->QueryInterface(text_range_self, &self)) || !self) return nullptr;
        auto* found = static_cast<TextRange*>(static_cast<ITextRangeProvider*>(self));
        // The query added a reference. It is given back at once, since the client keeps its range
        // alive for the length of the call; the pointer must not be kept beyond that.
        found->Release();
        return found;
    }
    // The document while its window lives; under the lock.
    const AccessNode* document() const {
        if (!shared_->alive) return nullptr;
        // The role is checked at every call as well as the id, because an update may give the same
        // id another role. The pointer leads into the tree and is good only while the lock is
        // held.
        const AccessNode* node = shared_->tree.find(document_);
        return node && node->role == AccessRole::document ? node : nullptr;
    }
    // Asks first whether the document still lives, so that a range of an ended one says so instead
    // of giving its fixed answer.
    HRESULT checked(HRESULT answer) {
        std::lock_guard lock(shared_->mutex);
        return document() ? answer : element_not_available;
    }

    std::shared_ptr<Shared> shared_;
    AccessNodeId document_;
    // Guarded by the adapter's lock.
    TextSpan span_;
    ProviderRef document_provider_;
    std::atomic<ULONG> references_{1};
};

// Stands for one node in front of the clients, with all but the selection pattern on the same
// object. It keeps the node's id and no pointer to the node, because updates replace the tree's
// contents. A provider whose node has left the tree stays valid as an object and reports that it
// is not available.
class NodeProvider final : public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot,
                           public IInvokeProvider,
                           public IToggleProvider,
                           public IValueProvider,
                           public IExpandCollapseProvider,
                           public ISelectionItemProvider,
                           public IScrollProvider,
                           public IScrollItemProvider,
                           public ITextProvider {
  public:
    // Made only by Shared::provider_locked. The first reference, counted from birth, is the one
    // the provider map owns.
    NodeProvider(std::shared_ptr<Shared> shared, AccessNodeId id) : shared_(std::move(shared)), id_(id) {}
    AccessNodeId id() const { return id_; }
    // Someone besides the adapter's own reference holds it.
    bool held_elsewhere() const { return references_.load() > 1; }

    // --- IUnknown ---

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The class inherits IUnknown once through every interface, so one of them has to be
        // chosen. It is always this one, since COM compares IUnknown pointers to tell whether two
        // interfaces belong to the same object.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
            *object = static_cast<IRawElementProviderSimple*>(this);
        } else if (iid == __uuidof(IRawElementProviderFragment)) {
            *object = static_cast<IRawElementProviderFragment*>(this);
        } else if (iid == __uuidof(IRawElementProviderFragmentRoot)) {
            // Clients may ask only the window's own element for this interface; any other node
            // answers E_NOINTERFACE.
            if (id_ == access_root_id) *object = static_cast<IRawElementProviderFragmentRoot*>(this);
        } else if (iid == __uuidof(IInvokeProvider)) {
            // This test and the ones below take the mutex inside has, so QueryInterface must not
            // be called on a provider while the mutex is held.
            if (has(invoke_pattern)) *object = static_cast<IInvokeProvider*>(this);
        } else if (iid == __uuidof(IToggleProvider)) {
            if (has(toggle_pattern)) *object = static_cast<IToggleProvider*>(this);
        } else if (iid == __uuidof(IValueProvider)) {
            if (has(value_pattern)) *object = static_cast<IValueProvider*>(this);
        } else if (iid == __uuidof(IExpandCollapseProvider)) {
            if (has(expand_collapse_pattern)) *object = static_cast<IExpandCollapseProvider*>(this);
        } else if (iid == __uuidof(ISelectionItemProvider)) {
            if (has(selection_item_pattern)) *object = static_cast<ISelectionItemProvider*>(this);
        } else if (iid == __uuidof(IScrollItemProvider)) {
            if (has(scroll_item_pattern)) *object = static_cast<IScrollItemProvider*>(this);
        } else if (iid == __uuidof(IScrollProvider)) {
            if (has(scroll_pattern)) *object = static_cast<IScrollProvider*>(this);
        } else if (iid == __uuidof(ISelectionProvider)) {
            // A pattern object of its own: the text pattern's GetSelection has the same name.
            if (has(selection_pattern)) {
                *object = selection_pattern_of(shared_, id_, self());
                // Returned here because the new pattern object already carries the caller's
                // reference. Going on to the AddRef below would add one to this provider that
                // nobody gives back. GetPatternProvider leaves early for the same reason.
                return S_OK;
            }
        } else if (iid == __uuidof(ITextProvider)) {
            if (has(text_pattern)) *object = static_cast<ITextProvider*>(this);
        }
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // --- IRawElementProviderSimple ---

    HRESULT STDMETHODCALLTYPE get_ProviderOptions(enum ProviderOptions* options) override {
        // Without the flag for COM threading, UI Automation may call from threads other than the
        // window's. This is why the methods lock the shared state, and why actions go through the
        // dispatcher instead of running here.
        if (!options) return E_POINTER;
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The lock stays held for the whole call and supports is used directly, since has would
        // take the mutex a second time.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        // A pattern the node does not have is no error: the client gets success and a null
        // pointer.
        if (!supports(shared_->tree, *node, pattern)) return S_OK;
        switch (pattern) {
            case invoke_pattern:
                *out = static_cast<IInvokeProvider*>(this);
                break;
            case selection_pattern:
                *out = selection_pattern_of(shared_, id_, self());
                return S_OK;
            case scroll_pattern:
                *out = static_cast<IScrollProvider*>(this);
                break;
            case toggle_pattern:
                *out = static_cast<IToggleProvider*>(this);
                break;
            case value_pattern:
                *out = static_cast<IValueProvider*>(this);
                break;
            case expand_collapse_pattern:
                *out = static_cast<IExpandCollapseProvider*>(this);
                break;
            case selection_item_pattern:
                *out = static_cast<ISelectionItemProvider*>(this);
                break;
            case scroll_item_pattern:
                *out = static_cast<IScrollItemProvider*>(this);
                break;
            case text_pattern:
                *out = static_cast<ITextProvider*>(this);
                break;
            default:
                return S_OK;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (!out) return E_POINTER;
        // The variant starts out empty. Cases that break without filling it leave it so, which
        // tells UI Automation that the provider has no value of its own for the property.
        VariantInit(out);
        // Held through the whole switch, since node points into the tree and its strings are read
        // below.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        auto set_bool = [&](bool value) {
            out->vt = VT_BOOL;
            out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        };
        switch (property) {
            case control_type_property:
                out->vt = VT_I4;
                out->lVal = control_type(*node);
                break;
            case name_property:
                out->vt = VT_BSTR;
                out->bstrVal = to_bstr(node->name);
                break;
            case help_text_property:
                // An empty description counts as none, so a client is not handed an empty help
                // text.
                if (node->description.empty()) break;
                out->vt = VT_BSTR;
                out->bstrVal = to_bstr(node->description);
                break;
            case automation_id_property:
                // The window's element has no automation id from here. The others use their node
                // id in decimal, so a node with the id 42 answers "42".
                if (id_ == access_root_id) break;
                out->vt = VT_BSTR;
                out->bstrVal = to_bstr(std::to_string(id_.value));
                break;
            case has_keyboard_focus_property:
                // The tree remembers a focused node even while another window is in front, so the
                // window's own focus is asked as well.
                set_bool(shared_->window_focused && shared_->tree.focus() == id_);
                break;
            case is_keyboard_focusable_property:
                // A disabled node is reported as not focusable, which matches act: it refuses the
                // focus action for one.
                set_bool(node->focusable && node->enabled);
                break;
            case is_enabled_property:
                set_bool(node->enabled);
                break;
            case is_control_element_property:
            case is_content_element_property:
                set_bool(true);
                break;
            // The window's own element: the system knows whether the window shows.
            case is_offscreen_property:
                if (id_ == access_root_id) break;
                set_bool(node->offscreen);
                break;
            case live_setting_property:
                if (!node->live) break;
                out->vt = VT_I4;
                out->lVal = live_assertive;
                break;
            case framework_id_property:
                out->vt = VT_BSTR;
                out->bstrVal = SysAllocString(L"Vela");
                break;
            case bounding_rectangle_property: {
                UiaRect rect = screen_rect(*node);
                SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
                // The variant is still empty at this point, so a failed allocation leaves nothing
                // for the client to free. Its type is set only once the array is filled, and from
                // then on the array belongs to the variant.
                if (!array) return E_OUTOFMEMORY;
                double values[4] = {rect.left, rect.top, rect.width, rect.height};
                for (LONG i = 0; i < 4; ++i)
                    SafeArrayPutElement(array, &i, &values[i]);
                out->vt = VT_R8 | VT_ARRAY;
                out->parray = array;
                break;
            }
            default:
                break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The handle is copied under the lock and the system is asked after it is released. Only
        // the window's element is tied to a real window; another node answers success with null.
        HWND hwnd = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->alive) return not_available();
            if (id_ != access_root_id) return S_OK;
            hwnd = shared_->hwnd;
        }
        return api().host_provider_from_hwnd ? api().host_provider_from_hwnd(hwnd, out) : S_OK;
    }

    // --- IRawElementProviderFragment ---

    HRESULT STDMETHODCALLTYPE Navigate(enum NavigateDirection direction,
                                       IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        const AccessTree& tree = shared_->tree;
        std::optional<AccessNodeId> target;
        auto parent = tree.parent(id_);
        switch (direction) {
            case NavigateDirection_Parent:
                target = parent;
                break;
            case NavigateDirection_FirstChild:
                if (!node->children.empty()) target = node->children.front();
                break;
            case NavigateDirection_LastChild:
                if (!node->children.empty()) target = node->children.back();
                break;
            case NavigateDirection_NextSibling:
            case NavigateDirection_PreviousSibling: {
                // Siblings are found through the parent's list, so a node without a parent has
                // none.
                const AccessNode* up = parent ? tree.find(*parent) : nullptr;
                if (!up) break;
                const auto& kids = up->children;
                // In a list of a, b and c, the next of b is c and the previous is a. Next from c
                // and previous from a leave the target unset, which ends as success with null.
                auto at = std::find(kids.begin(), kids.end(), id_);
                if (at == kids.end()) break;
                if (direction == NavigateDirection_NextSibling && at + 1 != kids.end()) target = *(at + 1);
                if (direction == NavigateDirection_PreviousSibling && at != kids.begin()) target = *(at - 1);
                break;
            }
        }
        if (!target) return S_OK;
        // The reference provider_locked adds is the client's, so none is added here. The same
        // holds for the other methods that hand out a provider found this way.
        NodeProvider* found = shared_->provider_locked(shared_, *target);
        if (found) *out = static_cast<IRawElementProviderFragment*>(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            if (!live_node()) return not_available();
        }
        // The window's own element gets its id from the window handle.
        if (id_ == access_root_id) return S_OK;
        SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 3);
        if (!array) return E_OUTOFMEMORY;
        // The 64-bit node id is split into its low and high halves after the marker that asks the
        // system to put the window's own part in front. An id of 0x100000002 gives the marker, 2
        // and 1. The structure event in UiaAdapter::apply builds the same three numbers and must
        // stay in step with this.
        int values[3] = {uia::append_runtime_id, static_cast<int>(id_.value & 0xFFFFFFFF),
                         static_cast<int>(id_.value >> 32)};
        for (LONG i = 0; i < 3; ++i)
            SafeArrayPutElement(array, &i, &values[i]);
        *out = array;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(struct UiaRect* out) override {
        if (!out) return E_POINTER;
        *out = UiaRect{};
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        // The window's element: the system knows the window's rectangle.
        if (id_ != access_root_id) *out = screen_rect(*node);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    // Success here means that the request was accepted and queued. The focus itself moves later,
    // on the UI thread, and clients learn of it from the focus event.
    HRESULT STDMETHODCALLTYPE SetFocus() override { return act(AccessAction::focus); }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        if (!live_node()) return not_available();
        NodeProvider* root = shared_->provider_locked(shared_, access_root_id);
        if (root) *out = static_cast<IRawElementProviderFragmentRoot*>(root);
        return S_OK;
    }

    // --- IRawElementProviderFragmentRoot (the window's element only) ---

    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        if (!live_node()) return not_available();
        // The tree works in client coordinates, so the screen position of the client area's corner
        // is taken off. With the corner at (100, 50), a point at (130, 90) is looked up at (30,
        // 40).
        POINT origin{0, 0};
        ClientToScreen(shared_->hwnd, &origin);
        const double cx = x - origin.x;
        const double cy = y - origin.y;
        // What shows at the point: a node scrolled away or clipped out is not there.
        std::optional<AccessNodeId> hit =
            shared_->tree.node_at(Point<float>{static_cast<float>(cx), static_cast<float>(cy)});
        if (!hit) return S_OK;
        NodeProvider* found = shared_->provider_locked(shared_, *hit);
        if (found) *out = static_cast<IRawElementProviderFragment*>(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        if (!live_node()) return not_available();
        AccessNodeId focus = shared_->tree.focus();
        // The window's element itself has the focus: none below it.
        if (focus == access_root_id) return S_OK;
        NodeProvider* found = shared_->provider_locked(shared_, focus);
        if (found) *out = static_cast<IRawElementProviderFragment*>(found);
        return S_OK;
    }

    // --- Patterns ---

    HRESULT STDMETHODCALLTYPE Invoke() override { return act(AccessAction::invoke, true); }
    HRESULT STDMETHODCALLTYPE Toggle() override { return act(AccessAction::toggle); }
    HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
        if (!out) return E_POINTER;
        // A client may still hold the pattern after the node lost its toggle. It then reads as
        // off, and not as an error.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        *out = !node->toggle || *node->toggle == ToggleState::off ? toggle_off
               : *node->toggle == ToggleState::on                 ? toggle_on
                                                                  : toggle_indeterminate;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
        if (!value) return E_POINTER;
        // The text is converted before the lock is taken, and the request is posted after it is
        // released; only the checks need the tree. Success tells the client that the value is on
        // its way, not that it is already set.
        AccessActionRequest request{id_, AccessAction::set_value, from_wide(value, wcslen(value))};
        {
            std::lock_guard lock(shared_->mutex);
            const AccessNode* node = live_node();
            if (!node) return not_available();
            if (!node->enabled) return element_not_enabled;
            if (!node->actions.has(AccessAction::set_value)) return invalid_operation;
        }
        shared_->post(std::move(request));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        *out = to_bstr(value_of(*node).value_or(std::string()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        *out = node->actions.has(AccessAction::set_value) ? FALSE : TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Expand() override { return act(AccessAction::expand); }
    HRESULT STDMETHODCALLTYPE Collapse() override { return act(AccessAction::collapse); }
    HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        // No expanded value at all reads as a leaf, which is different from a collapsed node,
        // whose value is present and false.
        const AccessNode* node = live_node();
        if (!node) return not_available();
        *out = !node->expanded ? leaf_node : *node->expanded ? expanded : collapsed;
        return S_OK;
    }
    // Choosing a tab or an option is what a click on it does.
    HRESULT STDMETHODCALLTYPE Select() override { return act(AccessAction::invoke); }
    // Containers here have one chosen item at a time, so adding an item is the same as choosing
    // it. Taking the chosen item away is refused below, in keeping with the selection pattern,
    // which says that a selection is required.
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return Select(); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return invalid_operation; }
    HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        if (!node) return not_available();
        *out = node->selected.value_or(false) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        if (!live_node()) return not_available();
        // An item outside any such container is no error: the client gets success and null.
        auto container = shared_->tree.selection_container_of(id_);
        if (!container) return S_OK;
        NodeProvider* found = shared_->provider_locked(shared_, *container);
        if (found) *out = static_cast<IRawElementProviderSimple*>(found);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ScrollIntoView() override { return act(AccessAction::scroll_into_view); }

    // --- Scroll (a scroll container) ---

    // As far as the wheel's lines and the view's pages go.
    HRESULT STDMETHODCALLTYPE Scroll(int horizontal, int vertical) override {
        // Turns one axis's amount into a step and returns false for a value it does not know. "No
        // amount" is valid and leaves the step untouched. Scroll(no_amount, large_increment)
        // therefore sets only the vertical step, to forward_page.
        auto step = [](int amount, AccessScrollStep& out) {
            using Kind = AccessScrollStep::Kind;
            switch (amount) {
                case large_decrement:
                    out.kind = Kind::back_page;
                    return true;
                case small_decrement:
                    out.kind = Kind::back_line;
                    return true;
                case no_amount:
                    return true;
                case large_increment:
                    out.kind = Kind::forward_page;
                    return true;
                case small_increment:
                    out.kind = Kind::forward_line;
                    return true;
                default:
                    return false;
            }
        };
        AccessActionRequest request{id_, AccessAction::scroll, {}};
        // Both axes must be understood before anything is sent, so a bad value on one does not let
        // the other scroll alone.
        if (!step(horizontal, request.horizontal) || !step(vertical, request.vertical)) return E_INVALIDARG;
        return scroll(std::move(request));
    }
    // A percentage on each axis; -1 leaves that axis where it is.
    HRESULT STDMETHODCALLTYPE SetScrollPercent(double horizontal, double vertical) override {
        auto step = [](double percent, AccessScrollStep& out) {
            // Tested before the range, which the value lies outside of.
            if (percent == no_scroll) return true;
            // Written as the negation of "inside the range" so that a NaN, which compares false
            // with everything, is refused too. 0 and 100 are both accepted.
            if (!(percent >= 0 && percent <= 100)) return false;
            out = {AccessScrollStep::Kind::to_percent, static_cast<float>(percent)};
            return true;
        };
        AccessActionRequest request{id_, AccessAction::scroll, {}};
        if (!step(horizontal, request.horizontal) || !step(vertical, request.vertical)) return E_INVALIDARG;
        return scroll(std::move(request));
    }
    HRESULT STDMETHODCALLTYPE get_HorizontalScrollPercent(double* out) override {
        return percent(false, out);
    }
    HRESULT STDMETHODCALLTYPE get_VerticalScrollPercent(double* out) override { return percent(true, out); }
    HRESULT STDMETHODCALLTYPE get_HorizontalViewSize(double* out) override { return view_size(false, out); }
    HRESULT STDMETHODCALLTYPE get_VerticalViewSize(double* out) override { return view_size(true, out); }
    HRESULT STDMETHODCALLTYPE get_HorizontallyScrollable(BOOL* out) override {
        return scrollable(false, out);
    }
    HRESULT STDMETHODCALLTYPE get_VerticallyScrollable(BOOL* out) override { return scrollable(true, out); }

    // --- Text (a document) ---

    // The caret: an empty range at the start of the cursor's line.
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<TextRange*> ranges;
        {
            // The ranges are made under the lock, since they depend on the text and the cursor,
            // and the array is built after it is released.
            std::lock_guard lock(shared_->mutex);
            const AccessNode* node = document();
            if (!node) return not_available();
            // A document without a cursor line has no caret, and the client gets an empty array.
            if (node->cursor_line) {
                DocumentText text(node->lines);
                const std::size_t at = text.line_start(std::min(*node->cursor_line, text.line_count() - 1));
                ranges.push_back(new TextRange(shared_, id_, TextSpan{at, at}, self()));
            }
        }
        return hand_out(ranges, out);
    }
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<TextRange*> ranges;
        {
            std::lock_guard lock(shared_->mutex);
            const AccessNode* node = document();
            if (!node) return not_available();
            ranges.push_back(
                new TextRange(shared_, id_, TextSpan{0, DocumentText(node->lines).size()}, self()));
        }
        return hand_out(ranges, out);
    }
    // A document's texts are its own: it has no child elements to take a range of.
    HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*, ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // With no child elements, any argument is wrong while the document lives. A document that
        // is gone is reported as such first.
        std::lock_guard lock(shared_->mutex);
        return document() ? E_INVALIDARG : not_available();
    }
    // The start of the line under the point (the nearest line outside the document).
    HRESULT STDMETHODCALLTYPE RangeFromPoint(ScreenPoint point, ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return not_available();
        DocumentText text(node->lines);
        const UiaRect rect = screen_rect(*node);
        const double row = rect.height / double(text.line_count());
        const double from_top = point.y - rect.top;
        std::size_t line = 0;
        if (row > 0 && from_top > 0) line = std::min(std::size_t(from_top / row), text.line_count() - 1);
        const std::size_t at = text.line_start(line);
        *out = new TextRange(shared_, id_, TextSpan{at, at}, self());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The range covers the text as long as it is now, and its offsets are not extended later.
        // Made over 80 characters, it still covers the first 80 when the text grows to 100, and
        // reads as the whole when the text shrinks to 50.
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = document();
        if (!node) return not_available();
        *out = new TextRange(shared_, id_, TextSpan{0, DocumentText(node->lines).size()}, self());
        return S_OK;
    }
    // The caret is a selection of one empty range; the text itself is not selected from here.
    HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* out) override {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        if (!document()) return not_available();
        *out = selection_single;
        return S_OK;
    }

  private:
    ~NodeProvider() = default;

    // Names the base to convert through. The class has many COM bases, each with its own IUnknown,
    // so a plain conversion to IUnknown would be ambiguous. No reference is added.
    IRawElementProviderSimple* self() { return static_cast<IRawElementProviderSimple*>(this); }

    // The node's scroll position; under the lock.
    const AccessScroll* scroll_of() const {
        // Null both for a node that is gone and for one that no longer scrolls; the callers treat
        // the two alike. The pointer leads into the tree and must not be used after the lock is
        // released.
        const AccessNode* node = live_node();
        return node && node->scroll ? &*node->scroll : nullptr;
    }
    HRESULT percent(bool vertical, double* out) {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        // An axis that cannot scroll has no percentage and is reported as no_scroll. The helper
        // scrollable below reads the same absence, so the two answers cannot contradict each
        // other.
        const AccessScroll* scroll = scroll_of();
        if (!scroll) return not_available();
        *out = scroll->percent(vertical).value_or(no_scroll);
        return S_OK;
    }
    HRESULT view_size(bool vertical, double* out) {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        const AccessScroll* scroll = scroll_of();
        if (!scroll) return not_available();
        *out = scroll->view_size(vertical);
        return S_OK;
    }
    HRESULT scrollable(bool vertical, BOOL* out) {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        const AccessScroll* scroll = scroll_of();
        if (!scroll) return not_available();
        *out = scroll->percent(vertical).has_value() ? TRUE : FALSE;
        return S_OK;
    }
    // A step along an axis that does not scroll is refused, as the system's controls do.
    HRESULT scroll(AccessActionRequest request) {
        {
            std::lock_guard lock(shared_->mutex);
            const AccessScroll* scroll = scroll_of();
            if (!scroll) return not_available();
            // live_node cannot be null here: scroll_of has just found the node, and the lock has
            // been held since.
            if (!live_node()->actions.has(AccessAction::scroll)) return invalid_operation;
            // Each axis is checked only if the request moves it, and one refusal refuses the whole
            // request. In a list that scrolls only vertically, a line down passes while a line
            // down together with a line right is turned away.
            if ((request.horizontal.kind != AccessScrollStep::Kind::none && !scroll->percent(false)) ||
                (request.vertical.kind != AccessScrollStep::Kind::none && !scroll->percent(true)))
                return invalid_operation;
        }
        shared_->post(std::move(request));
        return S_OK;
    }

    const AccessNode* document() const {
        const AccessNode* node = live_node();
        return node && node->role == AccessRole::document ? node : nullptr;
    }
    // Each range comes in with its creator's reference and the array adds its own, so the
    // creator's is dropped here and the array is left as the owner. If the array could not be
    // made, the same release destroys the ranges.
    static HRESULT hand_out(std::vector<TextRange*>& ranges, SAFEARRAY** out) {
        *out = unknown_array(ranges);
        for (auto* range : ranges)
            range->Release();
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // The node while the window lives; under the lock.
    const AccessNode* live_node() const {
        // Checked before the tree, because disconnect leaves the tree's contents in place and only
        // clears this flag.
        if (!shared_->alive) return nullptr;
        return shared_->tree.find(id_);
    }
    // Takes the mutex itself, unlike the helpers around it, so it is for callers that do not hold
    // it.
    bool has(PATTERNID pattern) {
        std::lock_guard lock(shared_->mutex);
        const AccessNode* node = live_node();
        return node && supports(shared_->tree, *node, pattern);
    }
    // Screen coordinates of the node; under the lock.
    UiaRect screen_rect(const AccessNode& node) const {
        // The corner is asked for at each call, so the rectangle is right after the window has
        // moved without an update of the tree.
        POINT origin{0, 0};
        ClientToScreen(shared_->hwnd, &origin);
        return UiaRect{origin.x + double(node.bounds.origin.x), origin.y + double(node.bounds.origin.y),
                       double(node.bounds.size.width), double(node.bounds.size.height)};
    }
    // `invoke_event`: a client that listens hears of the invocation once it ran.
    HRESULT act(AccessAction action, bool invoke_event = false) {
        {
            std::lock_guard lock(shared_->mutex);
            const AccessNode* node = live_node();
            if (!node) return not_available();
            if (!node->enabled) return element_not_enabled;
            // Some actions stand in for each other. A node that takes only invoke accepts Toggle
            // and the other way round, and either of expand and collapse is enough for both. What
            // is posted is still the action the client asked for, so the framework has to handle
            // the neighbouring one.
            const bool takes =
                node->actions.has(action) ||
                (action == AccessAction::invoke && node->actions.has(AccessAction::toggle)) ||
                (action == AccessAction::toggle && node->actions.has(AccessAction::invoke)) ||
                ((action == AccessAction::expand || action == AccessAction::collapse) &&
                 (node->actions.has(AccessAction::expand) || node->actions.has(AccessAction::collapse)));
            if (!takes) return invalid_operation;
        }
        IRawElementProviderSimple* invoked = nullptr;
        if (invoke_event) {
            // This reference is for the queued request, and post takes it over. It keeps the
            // provider alive until the UI thread has run the action and raised the event, even if
            // the client lets go in the meantime.
            AddRef();
            invoked = static_cast<IRawElementProviderSimple*>(this);
        }
        // Posted after the lock is released. The client gets its answer before the action runs,
        // and the node may change or go in between.
        shared_->post(AccessActionRequest{id_, action, {}}, invoked);
        return S_OK;
    }

    std::shared_ptr<Shared> shared_;
    AccessNodeId id_;
    std::atomic<ULONG> references_{1};
};

// Defined down here because it turns a NodeProvider into one of its bases, which needs the
// complete class.
HRESULT TextRange::GetEnclosingElement(IRawElementProviderSimple** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(shared_->mutex);
    if (!document()) return element_not_available;
    NodeProvider* found = shared_->provider_locked(shared_, document_);
    if (found) *out = static_cast<IRawElementProviderSimple*>(found);
    return S_OK;
}

bool Shared::held_locked() const {
    // The map's own reference counts as one, so a count above that means a client, a range, a
    // selection pattern or a queued Invoke. A range made for a document raises its provider from 1
    // to 2, and that alone makes this true. References the adapter itself has at the time count as
    // well.
    return std::any_of(providers.begin(), providers.end(),
                       [](const auto& entry) { return entry.second->held_elsewhere(); });
}

// The Selection pattern of a tab list or a row of options: one item chosen at a time, and
// always one. An object of its own (the text pattern's GetSelection has the same name):
// it holds the list's provider, so that a client holding the pattern holds the list.
class SelectionPattern final : public ISelectionProvider {
  public:
    // Starts with one reference for the caller and adds one to the list's provider, which is given
    // back when the pattern goes.
    SelectionPattern(std::shared_ptr<Shared> shared, AccessNodeId id, IRawElementProviderSimple* list)
        : shared_(std::move(shared)), id_(id), list_(ProviderRef::add(list)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != __uuidof(IUnknown) && iid != __uuidof(ISelectionProvider)) return E_NOINTERFACE;
        *object = static_cast<ISelectionProvider*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // provider_locked adds a reference for every chosen item and the array adds another, so
        // the loop after it gives the first ones back. With nothing chosen the client gets an
        // empty array.
        std::vector<IRawElementProviderSimple*> chosen;
        {
            std::lock_guard lock(shared_->mutex);
            if (!live()) return element_not_available;
            for (AccessNodeId item : shared_->tree.selected_in(id_))
                if (NodeProvider* p = shared_->provider_locked(shared_, item))
                    chosen.push_back(static_cast<IRawElementProviderSimple*>(p));
        }
        *out = unknown_array(chosen);
        for (auto* p : chosen)
            p->Release();
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) override { return answer(out, FALSE); }
    HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) override { return answer(out, TRUE); }

  private:
    ~SelectionPattern() = default;
    // The list while its window lives and it is one; under the lock.
    bool live() const { return shared_->alive && shared_->tree.is_selection_container(id_); }
    // Even these constant answers are given only while the list still exists and still is a
    // selection container; after that the element is reported as not available.
    HRESULT answer(BOOL* out, BOOL value) {
        if (!out) return E_POINTER;
        std::lock_guard lock(shared_->mutex);
        if (!live()) return element_not_available;
        *out = value;
        return S_OK;
    }

    std::shared_ptr<Shared> shared_;
    AccessNodeId id_;
    ProviderRef list_;
    std::atomic<ULONG> references_{1};
};

IUnknown* selection_pattern_of(const std::shared_ptr<Shared>& shared, AccessNodeId id,
                               IRawElementProviderSimple* list) {
    return static_cast<ISelectionProvider*>(new SelectionPattern(shared, id, list));
}

// The caller holds the mutex and passes the shared_ptr that owns this very object, since a new
// provider keeps it. After disconnect nothing is created any more: the map has been emptied for
// good, and nobody would give back the reference of a provider added later.
NodeProvider* Shared::provider_locked(const std::shared_ptr<Shared>& self, AccessNodeId id) {
    if (!alive || !tree.find(id)) return nullptr;
    auto it = providers.find(id);
    // Providers are made the first time they are asked for. A new one has one reference, which
    // stays with the map, and the AddRef below is the caller's: the count is 2 after the first
    // call. Later calls return the same object, which lets clients recognise the node.
    if (it == providers.end()) it = providers.emplace(id, new NodeProvider(self, id)).first;
    it->second->AddRef();
    return it->second;
}

}  // namespace uia

namespace {

// Only a conversion; whatever reference the caller has stays as it is. Null is passed on, so the
// result of provider_locked can be given in directly.
IRawElementProviderSimple* simple(uia::NodeProvider* p) {
    return p ? static_cast<IRawElementProviderSimple*>(p) : nullptr;
}

VARIANT bool_variant(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Allocates a string that the variant owns. Whoever gets it must call VariantClear, as
// UiaAdapter::apply does at its end.
VARIANT text_variant(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    std::wstring wide = to_wide(text);
    v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return v;
}

VARIANT int_variant(int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A property that changed from `before` to `after`, as its event carries it.
struct Change {
    AccessNodeId id;
    PROPERTYID property;
    // A VARIANT has no destructor in C++, so these two are not freed with the struct, and copies
    // of a Change share the same strings. They are cleared in one place, at the end of
    // UiaAdapter::apply.
    VARIANT before;
    VARIANT after;
};

// What a live node says: its name, then the texts inside it in reading order.
std::string announcement_of(const AccessTree& tree, const AccessNode& node) {
    std::string out = node.name;
    // A stack instead of recursion. Children go on in reverse so that the first is taken off
    // first, which gives reading order. A node named "Status" with the texts "Copied" and "3
    // files" inside says "Status: Copied: 3 files"; without a name of its own it says "Copied: 3
    // files".
    std::vector<AccessNodeId> todo(node.children.rbegin(), node.children.rend());
    while (!todo.empty()) {
        const AccessNode* inner = tree.find(todo.back());
        todo.pop_back();
        // A child id without a node in the tree is passed over, and the rest is still read.
        if (!inner) continue;
        if (inner->role == AccessRole::text && !inner->name.empty())
            out += (out.empty() ? "" : ": ") + inner->name;
        // Done for every role, so texts deep inside groups are found too; only text nodes add
        // words.
        todo.insert(todo.end(), inner->children.rbegin(), inner->children.rend());
    }
    return out;
}

// The live nodes and what they say now; under the lock.
std::map<AccessNodeId, std::string> announcements(const AccessTree& tree) {
    // A live node with nothing to say is listed with an empty string, so its first words later
    // count as a change.
    std::map<AccessNodeId, std::string> out;
    for (const AccessNode* node : tree.in_order())
        if (node->live) out.emplace(node->id, announcement_of(tree, *node));
    return out;
}

// An event without a property: a document's text or its caret moved, an item was chosen.
struct Happening {
    AccessNodeId id;
    EVENTID event;
};

// Compares two states of the same node. An item that was already chosen raises nothing again, and
// a missing selected value counts as not chosen.
void happenings_between(const AccessNode& before, const AccessNode& after, std::vector<Happening>& out) {
    // The item chosen now in a list that chooses one: a reader says which it is (the one
    // that lost its place says only that through its property).
    if (after.selected.value_or(false) && !before.selected.value_or(false))
        out.push_back({after.id, uia::element_selected_event});
    if (after.role != AccessRole::document) return;
    // Text and caret are compared separately. New characters on the cursor's line raise only the
    // text event, and a cursor that moves to another line of unchanged text raises only the
    // selection event. Movement within a line is not seen, as only the line is known.
    if (before.lines != after.lines) out.push_back({after.id, uia::text_changed_event});
    if (before.cursor_line != after.cursor_line) out.push_back({after.id, uia::text_selection_changed_event});
}

// Adds one entry for each property that differs. The entries carry variants with allocated
// strings, so the list has to be cleared even when no event is sent.
void changes_between(const AccessNode& before, const AccessNode& after, std::vector<Change>& out) {
    if (before.name != after.name)
        out.push_back({after.id, uia::name_property, text_variant(before.name), text_variant(after.name)});
    if (before.enabled != after.enabled)
        out.push_back(
            {after.id, uia::is_enabled_property, bool_variant(before.enabled), bool_variant(after.enabled)});
    // Gives 1 for on, 2 for mixed and 0 for the rest. A missing toggle compares unequal to both
    // states and so also gives 0.
    auto toggle = [](const AccessNode& n) {
        return n.toggle == ToggleState::on ? 1 : n.toggle == ToggleState::mixed ? 2 : 0;
    };
    if (before.toggle != after.toggle)
        out.push_back(
            {after.id, uia::toggle_state_property, int_variant(toggle(before)), int_variant(toggle(after))});
    if (before.value != after.value)
        out.push_back({after.id, uia::value_property, text_variant(before.value.value_or("")),
                       text_variant(after.value.value_or(""))});
    // Nothing is reported for a node that stops being expandable, since it has no new state to
    // carry. One that becomes expandable and is open goes from 0 to 1.
    if (before.expanded != after.expanded && after.expanded)
        out.push_back({after.id, uia::expand_collapse_state_property,
                       int_variant(before.expanded.value_or(false) ? 1 : 0),
                       int_variant(*after.expanded ? 1 : 0)});
    if (before.selected != after.selected)
        out.push_back({after.id, uia::selection_item_is_selected_property,
                       bool_variant(before.selected.value_or(false)),
                       bool_variant(after.selected.value_or(false))});
}

}  // namespace

UiaAdapter::UiaAdapter(HWND hwnd, std::shared_ptr<AccessibilityHandlers> handlers,
                       ForegroundExecutor executor, bool focused)
    : shared_(std::make_shared<uia::Shared>()), handlers_(std::move(handlers)) {
    shared_->hwnd = hwnd;
    shared_->dispatcher = executor.dispatcher();
    // The adapter's own handlers_ is the owning pointer; the shared state gets only a weak one.
    shared_->handlers = handlers_;
    shared_->window_focused = focused;
    // Until a client asks, the tree is the window's element alone.
    AccessTreeUpdate root;
    // The root has to be in the tree from the start, because provider_locked refuses unknown ids
    // and the first request of a client needs the root's provider.
    root.nodes.push_back(AccessNode{});
    root.nodes.back().id = access_root_id;
    root.nodes.back().role = AccessRole::window;
    shared_->tree.apply(std::move(root));
}

UiaAdapter::~UiaAdapter() {
    disconnect();
}

void UiaAdapter::activate() {
    if (active_ || !handlers_ || !handlers_->activation) return;
    // Set before the handler is called, so that a request arriving while the framework builds its
    // tree does not start a second build.
    active_ = true;
    AccessTreeUpdate update = handlers_->activation();
    // Taken only after the handler has returned, so the framework builds its tree without the
    // mutex held. Clients see either the old tree or the complete new one.
    std::lock_guard lock(shared_->mutex);
    // Starts from an empty tree, so nothing is left from the first placeholder or from an earlier
    // active time.
    shared_->tree = AccessTree{};
    shared_->tree.apply(std::move(update));
    // What is there when a reader arrives is read by walking to it, not announced.
    shared_->announced = announcements(shared_->tree);
}

// Tree and providers stay as they are; only the updates stop, since apply ignores them from here.
// The next request for the root object goes through activate, which fetches a whole new tree.
void UiaAdapter::deactivate() {
    if (!active_) return;
    active_ = false;
    if (handlers_ && handlers_->deactivation) handlers_->deactivation();
}

std::optional<LRESULT> UiaAdapter::get_object(WPARAM wparam, LPARAM lparam) {
    // Object ids are negative 32-bit numbers, and on 64-bit Windows the parameter may arrive
    // without its sign extended. Cutting it to a long, 32 bits wide there, makes the comparison
    // right: 0xFFFFFFFC becomes -4, which is OBJID_CLIENT.
    const long object = static_cast<long>(lparam);
    if (object != uia::root_object_id && object != OBJID_CLIENT) return std::nullopt;
    const uia::Api& api = uia::api();
    if (!api.usable()) return std::nullopt;
    // Noted for both kinds of request, before anything is handed out. still_wanted counts from
    // here, which gives a client time to take its first provider before the tree can be dropped.
    last_asked_ = clock_();
    // Done before the root is returned, so that a client's first walk finds the full tree and not
    // the placeholder.
    if (object == uia::root_object_id) activate();
    IRawElementProviderSimple* root = root_provider();
    if (!root) return std::nullopt;
    LRESULT answer = api.return_raw_element_provider(shared_->hwnd, wparam, lparam, root);
    // The system has taken its own reference by now; this gives back the one root_provider added.
    root->Release();
    if (object == uia::root_object_id) return answer;
    // An older client: the system's bridge serves it from the root's provider, or, where
    // the system has no bridge, its own object for the window does.
    if (answer == 0) return std::nullopt;
    // Set only once the bridge has really answered, so that disconnect knows to release it. The
    // tree is likewise built only then, and not for an older client that the system serves by
    // itself.
    bridged_ = true;
    activate();
    return answer;
}

void UiaAdapter::set_clock(Clock clock, std::chrono::milliseconds quiet_period) {
    clock_ = std::move(clock);
    quiet_period_ = quiet_period;
}

bool UiaAdapter::still_wanted() const {
    // Asked first, as it needs no lock. The comparison is strict: with a period of 1000 ms, a
    // request 999 ms ago still counts and one 1000 ms ago does not, after which only a held
    // provider keeps the tree wanted. This takes the mutex, so it must not be called under it.
    if (last_asked_ && clock_() - *last_asked_ < quiet_period_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->held_locked();
}

// The caller gets a reference and must release it. Null after disconnect, or if the tree has no
// root.
IRawElementProviderSimple* UiaAdapter::root_provider() {
    std::lock_guard lock(shared_->mutex);
    return simple(shared_->provider_locked(shared_, access_root_id));
}

// Works in three stages: under the lock it applies the update and collects what there is to tell,
// without the lock it raises the events, and at the end it gives back the references and strings
// it collected. An early return between the first and the last stage would leak them.
void UiaAdapter::apply(AccessTreeUpdate update) {
    if (!active_) return;
    const uia::Api& api = uia::api();
    std::vector<Change> changes;
    std::vector<Happening> happenings;
    std::vector<IRawElementProviderSimple*> gone;
    std::vector<std::pair<uia::NodeProvider*, std::string>> speak;
    std::vector<uia::NodeProvider*> restructured;
    IRawElementProviderSimple* focus = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->alive) return;
        // The tree overwrites nodes in place, so the old state of those the update names is copied
        // first. A node without an entry here is new: its arrival shows as a change of structure
        // and raises no property events.
        std::map<AccessNodeId, AccessNode> before;
        for (const auto& node : update.nodes)
            if (const AccessNode* old = shared_->tree.find(node.id)) before.emplace(node.id, *old);
        // The update is moved away here; everything needed from it has to be read above.
        AccessTree::Changes applied = shared_->tree.apply(std::move(update));
        for (AccessNodeId id : applied.changed) {
            auto old = before.find(id);
            const AccessNode* now = shared_->tree.find(id);
            if (old != before.end() && now) {
                changes_between(old->second, *now, changes);
                happenings_between(old->second, *now, happenings);
            }
        }
        for (AccessNodeId id : applied.removed) {
            auto it = shared_->providers.find(id);
            if (it == shared_->providers.end()) continue;
            // The map's reference passes to this list, which is why erasing the entry releases
            // nothing. It is given back at the very end, after the provider is disconnected. A
            // removed node that no client asked about has no provider and is skipped.
            gone.push_back(simple(it->second));
            shared_->providers.erase(it);
        }
        for (AccessNodeId id : applied.restructured)
            if (auto* p = shared_->provider_locked(shared_, id)) restructured.push_back(p);
        // A live node that appeared, or whose words changed, speaks.
        std::map<AccessNodeId, std::string> now = announcements(shared_->tree);
        for (const auto& [id, words] : now) {
            // Compared by node and by words. A region that says "Copied" and is updated to
            // "Copied" again stays silent.
            auto said = shared_->announced.find(id);
            if (said != shared_->announced.end() && said->second == words) continue;
            if (auto* p = shared_->provider_locked(shared_, id)) speak.emplace_back(p, words);
        }
        // The old record is replaced as a whole, so a node that left is forgotten. If it comes
        // back with the same words, it speaks again.
        shared_->announced = std::move(now);
        // In a window without the focus the move is only recorded in the tree; set_window_focused
        // raises the event once the window gains the focus.
        if (applied.focus_moved && shared_->window_focused)
            focus = simple(shared_->provider_locked(shared_, shared_->tree.focus()));
    }
    // Asked once, so that the events and the decision to stop at the end rest on the same answer.
    const bool listening = api.listening();
    // Events go out only to clients that listen. Without one the framework stops building
    // the tree, until a client asks again, once no client can be reading it: none holds a
    // provider and none asked for the window's lately.
    if (listening) {
        // The lock is held only to fetch the provider. A client may call back into the provider
        // while an event is raised, and those calls take the mutex. The provider is null if its
        // node or the window has gone since, and the event is then dropped.
        for (const Happening& happening : happenings) {
            IRawElementProviderSimple* p = nullptr;
            {
                std::lock_guard lock(shared_->mutex);
                p = simple(shared_->provider_locked(shared_, happening.id));
            }
            if (p && api.raise_automation_event) api.raise_automation_event(p, happening.event);
            if (p) p->Release();
        }
        for (auto& change : changes) {
            IRawElementProviderSimple* p = nullptr;
            {
                std::lock_guard lock(shared_->mutex);
                p = simple(shared_->provider_locked(shared_, change.id));
            }
            if (p && api.raise_property_changed_event)
                api.raise_property_changed_event(p, change.property, change.before, change.after);
            if (p) p->Release();
        }
        for (auto* p : restructured)
            if (api.raise_structure_changed_event) {
                // The node's runtime id as GetRuntimeId gives it, so that the client can match the
                // event with its element. The root's comes from the window handle, so no id and a
                // length of zero are passed for it.
                int runtime[3] = {uia::append_runtime_id, static_cast<int>(p->id().value & 0xFFFFFFFF),
                                  static_cast<int>(p->id().value >> 32)};
                const bool root = p->id() == access_root_id;
                api.raise_structure_changed_event(simple(p), 2 /* children invalidated */,
                                                  root ? nullptr : runtime, root ? 0 : 3);
            }
        if (focus && api.raise_automation_event) api.raise_automation_event(focus, uia::focus_changed_event);
        // A notification where the system has them; else the live region's change, which a
        // reader answers by reading the region.
        for (auto& [p, words] : speak) {
            if (api.raise_notification_event) {
                // Both strings are freed right after the call, so each announcement allocates its
                // own pair.
                BSTR text = uia::to_bstr(words);
                BSTR activity = SysAllocString(L"Vela.LiveRegion");
                api.raise_notification_event(simple(p), uia::notification_other,
                                             uia::processing_important_all, text, activity);
                SysFreeString(activity);
                SysFreeString(text);
            } else if (api.raise_automation_event) {
                api.raise_automation_event(simple(p), uia::live_region_changed_event);
            }
        }
    }
    // From here on everything is given back whether or not anyone was listening, because the
    // references and strings were collected in either case.
    for (auto& [p, words] : speak)
        simple(p)->Release();
    for (auto& change : changes) {
        VariantClear(&change.before);
        VariantClear(&change.after);
    }
    for (auto* p : restructured)
        simple(p)->Release();
    if (focus) focus->Release();
    // Comes after the events. Disconnecting tells the system to let go of the provider, and then
    // the map's former reference is dropped. A client that still holds one keeps a valid object
    // that reports it is not available.
    for (auto* p : gone) {
        if (api.disconnect_provider) api.disconnect_provider(p);
        p->Release();
    }
    // Has to come last: held_locked sees any extra reference, and those collected above would make
    // the adapter take itself for a client. The function for listening must also exist, so that
    // its absence is not read as nobody being there.
    if (!listening && api.clients_are_listening && !still_wanted()) deactivate();
}

void UiaAdapter::set_window_focused(bool focused) {
    IRawElementProviderSimple* focus = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        // Recorded even while no client is served, so that the state is right when one arrives.
        // Losing the focus raises no event from here; gaining it raises one for the focused node,
        // and only while active.
        shared_->window_focused = focused;
        if (focused && active_) focus = simple(shared_->provider_locked(shared_, shared_->tree.focus()));
    }
    const uia::Api& api = uia::api();
    if (focus && api.listening() && api.raise_automation_event)
        api.raise_automation_event(focus, uia::focus_changed_event);
    if (focus) focus->Release();
}

void UiaAdapter::disconnect() {
    std::map<AccessNodeId, uia::NodeProvider*> providers;
    {
        std::lock_guard lock(shared_->mutex);
        // Makes a second call harmless, so the window may disconnect early and the destructor can
        // still call this.
        if (!shared_->alive) return;
        // Cleared in the same locked step in which the map is taken, so no thread can add a
        // provider in between. Calls that come later find the window ended.
        shared_->alive = false;
        providers = std::move(shared_->providers);
        // A map that was moved from is valid, but its contents are not specified, so it is emptied
        // explicitly.
        shared_->providers.clear();
    }
    const uia::Api& api = uia::api();
    // Runs on the local copy without the mutex, since the system may call into a provider while it
    // is being disconnected. Releasing the map's references also breaks the circle between the
    // shared state and its providers.
    for (auto& [id, provider] : providers) {
        IRawElementProviderSimple* p = simple(provider);
        if (api.disconnect_provider) api.disconnect_provider(p);
        p->Release();
    }
    // The bridge lets go of the window's providers.
    if (bridged_ && api.return_raw_element_provider)
        api.return_raw_element_provider(shared_->hwnd, 0, 0, nullptr);
    bridged_ = false;
    active_ = false;
}

}  // namespace vela

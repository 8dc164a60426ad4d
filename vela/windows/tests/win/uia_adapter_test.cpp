// The UI Automation adapter under Wine: a real window of this layer hands out its tree's
// provider on WM_GETOBJECT, and the providers answer through their COM interfaces, from
// other threads too; actions reach the framework on the UI thread; a window that goes
// leaves its providers answering "not available".

#include "win/uia_adapter.h"
#include "vela/accessibility.h"
#include "win/uia_api.h"
#include "win/uia_text.h"
#include "win/windows_window.h"
#include "window_test_support.h"
#include "vela/windows/testing/uia_reader.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

// Fills in what the test trees have in common and leaves the other fields at their defaults;
// callers then change update.nodes.back() right after the push. Children are given as ids alone,
// so each child still needs a node of its own in the update.
AccessNode node(std::uint64_t id, AccessRole role, std::string name, Bounds<float> bounds,
                std::vector<std::uint64_t> children = {}) {
    AccessNode n;
    n.id = AccessNodeId{id};
    n.role = role;
    n.name = std::move(name);
    n.bounds = bounds;
    for (auto c : children)
        n.children.push_back(AccessNodeId{c});
    return n;
}

// A window's tree: a button, a switch that is on, an edit with the focus.
AccessTreeUpdate sample_tree() {
    AccessTreeUpdate update;
    // The order of the pushes matters to later tests, which change nodes by index: 0 is the
    // window, 1 the button, 2 the switch and 3 the edit. The children list 10, 11, 12 sets the
    // order in which siblings are walked.
    update.nodes.push_back(node(1, AccessRole::window, "Sample", {{0, 0}, {200, 100}}, {10, 11, 12}));
    update.nodes.push_back(node(10, AccessRole::button, "Save", {{10, 10}, {50, 20}}));
    update.nodes.back().actions.add(AccessAction::invoke);
    update.nodes.push_back(node(11, AccessRole::switch_, "Sound", {{70, 10}, {30, 20}}));
    update.nodes.back().toggle = ToggleState::on;
    update.nodes.back().actions.add(AccessAction::toggle);
    update.nodes.push_back(node(12, AccessRole::edit, "Language", {{10, 40}, {100, 20}}));
    update.nodes.back().value = "en";
    update.nodes.back().focusable = true;
    update.nodes.back().actions.add(AccessAction::set_value).add(AccessAction::focus);
    update.focus = AccessNodeId{12};
    return update;
}

// A log of what reached the framework. The default handlers add to both vectors in one call, so
// threads[i] is the thread on which seen[i] ran. They hold this object by reference, so it must
// outlive their last call.
struct Requests {
    std::vector<AccessActionRequest> seen;
    std::vector<DWORD> threads;
    int activations = 0;
};

// Handlers that build sample_tree, accept every action and ignore deactivation. A test that needs
// something else replaces single members before it passes the set to init_accessibility.
AccessibilityHandlers handlers(Requests& requests) {
    AccessibilityHandlers h;
    h.activation = [&requests] {
        ++requests.activations;
        return sample_tree();
    };
    // Returning true says that the action ran. The test of invocation events puts its own handler
    // here to return false as well.
    h.action = [&requests](AccessActionRequest request) {
        requests.seen.push_back(std::move(request));
        requests.threads.push_back(GetCurrentThreadId());
        return true;
    };
    h.deactivation = [] {};
    return h;
}

// Asks an object for interface I. The result is a reference the caller must release, or null when
// the object does not offer I; the cast is valid because QueryInterface returns the pointer of
// just the interface it was asked for. The argument itself must not be null.
template <class I>
I* query(IUnknown* from) {
    void* out = nullptr;
    if (FAILED(from->QueryInterface(__uuidof(I), &out))) return nullptr;
    return static_cast<I*>(out);
}

std::string name_of(IRawElementProviderSimple* p) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(p->GetPropertyValue(uia::name_property, &v)) || v.vt != VT_BSTR) return "<none>";
    std::wstring wide(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return std::string(wide.begin(), wide.end());
}

// Folds number and boolean answers into one long. A failed call gives -1, and an answer of another
// type, an empty one included, gives -2. Booleans are turned into 1 or 0 because VARIANT_TRUE is
// itself -1 and would look like a failure.
long long_property(IRawElementProviderSimple* p, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(p->GetPropertyValue(id, &v))) return -1;
    long out = v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : -2;
    VariantClear(&v);
    return out;
}

// Trades a fragment reference for one to the same element's simple interface. It releases its
// argument and accepts null, so simple_of(navigate(...)) can be written in one go without leaking
// the step between.
IRawElementProviderSimple* simple_of(IRawElementProviderFragment* f) {
    IRawElementProviderSimple* s = f ? query<IRawElementProviderSimple>(f) : nullptr;
    if (f) f->Release();
    return s;
}

// Takes one step in the tree and leaves the caller's reference to the start alone. Null means
// there is no neighbour, the call failed, or the start is no fragment; a neighbour comes with a
// reference to release.
IRawElementProviderFragment* navigate(IRawElementProviderSimple* from, NavigateDirection direction) {
    auto* fragment = query<IRawElementProviderFragment>(from);
    if (!fragment) return nullptr;
    IRawElementProviderFragment* out = nullptr;
    fragment->Navigate(direction, &out);
    fragment->Release();
    return out;
}

std::string narrow(BSTR text) {
    std::wstring wide(text ? text : L"", text ? SysStringLen(text) : 0);
    std::string out;
    for (wchar_t c : wide)
        out += c == L'\n' ? '|' : c < 128 ? char(c) : '?';
    return out;
}

// A range's text, line feeds shown as "|".
std::string text_of(uia::ITextRangeProvider* range) {
    // The -1 passed to GetText sets no limit on the length. The string belongs to the caller and
    // is freed here, and "<failed>" keeps a failed call apart from an empty range.
    BSTR text = nullptr;
    if (FAILED(range->GetText(-1, &text))) return "<failed>";
    std::string out = narrow(text);
    SysFreeString(text);
    return out;
}

// Takes over the array and destroys it. Each range in the result carries its own reference, which
// the caller must release; a null array gives an empty result.
std::vector<uia::ITextRangeProvider*> ranges_of(SAFEARRAY* array) {
    std::vector<uia::ITextRangeProvider*> out;
    if (!array) return out;
    // With these start values the loop runs zero times if the bounds cannot be read, just as it
    // does for an empty array, whose upper bound lies one below its lower.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        IUnknown* item = nullptr;
        // Reading the element adds a reference and the query adds another. The first is given back
        // here and the array's own goes with SafeArrayDestroy, so the queried range stays valid
        // after the array is gone.
        SafeArrayGetElement(array, &i, &item);
        if (item) {
            out.push_back(query<uia::ITextRangeProvider>(item));
            item->Release();
        }
    }
    SafeArrayDestroy(array);
    return out;
}

// Reads an array of doubles and destroys it. Rectangles arrive flat, four numbers each in the
// order left, top, width, height, so callers index them as i * 4 + field.
std::vector<double> doubles_of(SAFEARRAY* array) {
    std::vector<double> out;
    if (!array) return out;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        double value = 0;
        SafeArrayGetElement(array, &i, &value);
        out.push_back(value);
    }
    SafeArrayDestroy(array);
    return out;
}

// A terminal's screen of three lines, the cursor on the last; a row of a scroll area.
AccessTreeUpdate terminal_tree(std::vector<std::string> lines = {"$ ls", "a.txt  b.txt", "$ "}) {
    AccessTreeUpdate update;
    // The button's bounds start at y = 280, well below the terminal, which ends at 60. With the
    // three default lines each row of the terminal is 20 pixels high.
    update.nodes.push_back(node(1, AccessRole::window, "Workspace", {{0, 0}, {400, 300}}, {20, 21}));
    update.nodes.push_back(node(20, AccessRole::document, "Terminal", {{0, 0}, {400, 60}}));
    update.nodes.back().read_only = true;
    update.nodes.back().lines = std::move(lines);
    // The index stays 2 whatever lines are passed. When a test later sends the single line "$ ls",
    // the cursor lies beyond the last line, and the caret still has to read as an empty range.
    update.nodes.back().cursor_line = 2;
    update.nodes.push_back(node(21, AccessRole::button, "Far down", {{0, 280}, {100, 20}}));
    update.nodes.back().actions.add(AccessAction::invoke).add(AccessAction::scroll_into_view);
    update.focus = AccessNodeId{20};
    return update;
}

}  // namespace

// The units a reader walks the screen by, over the text alone: which span a range
// becomes and how far it went.
TEST(WindowsAccessibilityText, RangesMoveByCharacterWordLineAndDocument) {
    using uia::TextSpan;
    using uia::TextStep;
    const uia::DocumentText text({"$ ls", "a.txt  b.txt", "", "x\xf0\x9f\x99\x82y"});
    ASSERT_EQ(text.size(), 4u + 1 + 12 + 1 + 0 + 1 + 4);
    enum class Op { enclose, move, move_start, move_end };
    // One call and what it should leave behind: the span before and after, and the steps really
    // taken. A negative count goes backwards and is answered by a negative number of steps.
    struct Row {
        const char* what;
        TextSpan from;
        Op op;
        TextStep step;
        int count;
        TextSpan to;
        int moved;
    };
    // Two rows worth tracing. Nine lines on from {0, 5} pass 5 and 18 and stop at 19, which makes
    // 3 steps. Moving the end of {5, 18} back by two lines takes it over 5 to 0, and since an end
    // may not lie before its start, the start follows to {0, 0}. An empty span may also go on to
    // the very end, as {19, 19} to {23, 23} shows, where a whole last line would stay.
    const Row rows[] = {
        {"caret's line", {7, 7}, Op::enclose, TextStep::line, 0, {5, 18}, 0},
        {"a whole line stays", {5, 18}, Op::enclose, TextStep::line, 0, {5, 18}, 0},
        {"the end's line is the last", {23, 23}, Op::enclose, TextStep::line, 0, {19, 23}, 0},
        {"an empty line is a line", {18, 18}, Op::enclose, TextStep::line, 0, {18, 19}, 0},
        {"word with its spaces", {6, 6}, Op::enclose, TextStep::word, 0, {5, 12}, 0},
        {"last word takes the line feed", {13, 13}, Op::enclose, TextStep::word, 0, {12, 18}, 0},
        {"a surrogate pair is one character", {20, 20}, Op::enclose, TextStep::character, 0, {20, 22}, 0},
        {"its second half too", {21, 21}, Op::enclose, TextStep::character, 0, {20, 22}, 0},
        {"document", {7, 9}, Op::enclose, TextStep::document, 0, {0, 23}, 0},
        {"next line", {0, 5}, Op::move, TextStep::line, 1, {5, 18}, 1},
        {"lines on, stopping at the last", {0, 5}, Op::move, TextStep::line, 9, {19, 23}, 3},
        {"lines back from the last", {19, 23}, Op::move, TextStep::line, -2, {5, 18}, -2},
        {"past the first", {5, 18}, Op::move, TextStep::line, -4, {0, 5}, -1},
        {"a caret moves to the end", {19, 19}, Op::move, TextStep::line, 1, {23, 23}, 1},
        {"a caret moves by words", {0, 0}, Op::move, TextStep::word, 3, {12, 12}, 3},
        {"words back", {12, 18}, Op::move, TextStep::word, -2, {2, 5}, -2},
        {"characters over the pair", {19, 20}, Op::move, TextStep::character, 1, {20, 22}, 1},
        {"after the pair", {20, 22}, Op::move, TextStep::character, 1, {22, 23}, 1},
        {"no document after the document", {0, 23}, Op::move, TextStep::document, 1, {0, 23}, 0},
        {"nothing asked, nothing moved", {7, 9}, Op::move, TextStep::line, 0, {7, 9}, 0},
        {"end on by a line", {0, 5}, Op::move_end, TextStep::line, 1, {0, 18}, 1},
        {"end back past the start", {5, 18}, Op::move_end, TextStep::line, -2, {0, 0}, -2},
        {"start on past the end", {0, 5}, Op::move_start, TextStep::line, 2, {18, 18}, 2},
        {"end on by characters", {0, 0}, Op::move_end, TextStep::character, 3, {0, 3}, 3},
        {"end at the end goes no further", {0, 23}, Op::move_end, TextStep::character, 1, {0, 23}, 0},
        {"start to the document's start", {7, 9}, Op::move_start, TextStep::document, -1, {0, 9}, -1},
        {"offsets past the text come back", {40, 50}, Op::move_end, TextStep::character, 0, {23, 23}, 0},
    };
    for (const Row& row : rows) {
        // The checks below are the same lines for each row, so the trace is what tells in a
        // failure which row it was.
        SCOPED_TRACE(row.what);
        TextSpan span = row.from;
        int moved = 0;
        switch (row.op) {
            case Op::enclose:
                // enclosing() returns a new span and counts nothing, so moved keeps its 0. The
                // calls in the other cases change the span in place and return the steps taken.
                span = text.enclosing(span, row.step);
                break;
            case Op::move:
                moved = text.move(span, row.step, row.count);
                break;
            case Op::move_start:
                // The flag selects the endpoint: false moves the start, true the end.
                moved = text.move_endpoint(span, false, row.step, row.count);
                break;
            case Op::move_end:
                moved = text.move_endpoint(span, true, row.step, row.count);
                break;
        }
        EXPECT_EQ(span.start, row.to.start);
        EXPECT_EQ(span.end, row.to.end);
        EXPECT_EQ(moved, row.moved);
    }
    // An empty screen is one empty line.
    const uia::DocumentText empty({});
    EXPECT_EQ(empty.line_count(), 1u);
    TextSpan span{0, 0};
    // There is no second line to step to, so the move takes 0 steps, and the line around offset 0
    // is the empty span {0, 0}.
    EXPECT_EQ(empty.move(span, TextStep::line, 1), 0);
    EXPECT_EQ(empty.enclosing(span, TextStep::line), (TextSpan{0, 0}));
}

TEST(WindowsAccessibility, TheTreeAnswersThroughItsInterfacesAndActionsRunOnTheUIThread) {
    // The body runs on the window's own thread, so messages are handled only when it sends one or
    // pumps. An ASSERT that fails inside returns from this lambda, not from the whole test.
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        Requests requests;
        // An update before the handlers is dropped.
        window.update_accessibility_tree(sample_tree());
        window.init_accessibility(handlers(requests));
        auto core = window_core(hwnd);
        ASSERT_TRUE(core && core->accessibility);
        EXPECT_FALSE(core->accessibility->active()) << "nothing is built before a client asks";

        // Sent from the window's own thread, the message goes straight to the window procedure,
        // and the tree is built before the call returns. That is why the activation can be counted
        // on the next line.
        LRESULT answer = SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        EXPECT_EQ(requests.activations, 1);
        if (uia::api().usable()) {
            EXPECT_NE(answer, 0) << "WM_GETOBJECT handed out no provider";
        }
        // Other object ids are the system's.
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        // The count stays at one: the tree is already built, and a request for another object does
        // not build it a second time.
        EXPECT_EQ(requests.activations, 1);

        // root_provider hands out a reference, which is released with the others at the end. The
        // providers found from here on are kept through the whole test, so the later checks show
        // that they follow the tree.
        IRawElementProviderSimple* root = core->accessibility->root_provider();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(name_of(root), "Sample");
        EXPECT_EQ(long_property(root, uia::control_type_property), uia::window_control);
        auto* fragment_root = query<IRawElementProviderFragmentRoot>(root);
        ASSERT_NE(fragment_root, nullptr);

        IRawElementProviderSimple* save = simple_of(navigate(root, NavigateDirection_FirstChild));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(name_of(save), "Save");
        EXPECT_EQ(long_property(save, uia::control_type_property), uia::button_control);
        // A query that fails returns null and adds no reference, so there is nothing to release.
        EXPECT_EQ(query<IRawElementProviderFragmentRoot>(save), nullptr)
            << "only the window's element is a root";
        // Bounds: window pixels from the client area, on the screen.
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        auto* save_fragment = query<IRawElementProviderFragment>(save);
        UiaRect rect{};
        ASSERT_EQ(save_fragment->get_BoundingRectangle(&rect), S_OK);
        // The button was declared at {10, 10} with a size of 50 by 20. Only the position is
        // shifted by the client area's origin; width and height come back unchanged.
        EXPECT_EQ(rect.left, origin.x + 10);
        EXPECT_EQ(rect.top, origin.y + 10);
        EXPECT_EQ(rect.width, 50);
        EXPECT_EQ(rect.height, 20);
        VARIANT bounds;
        VariantInit(&bounds);
        // The same bounds asked as a property come as an array of doubles instead of a UiaRect,
        // and clearing the variant frees that array.
        ASSERT_EQ(save->GetPropertyValue(uia::bounding_rectangle_property, &bounds), S_OK);
        EXPECT_EQ(bounds.vt, VT_R8 | VT_ARRAY);
        VariantClear(&bounds);
        save_fragment->Release();

        // The patterns the roles call for, and no others.
        struct Row {
            IRawElementProviderSimple* element;
            bool invoke, toggle, value;
        };
        IRawElementProviderSimple* sound = simple_of(navigate(save, NavigateDirection_NextSibling));
        IRawElementProviderSimple* language = simple_of(navigate(sound, NavigateDirection_NextSibling));
        ASSERT_TRUE(sound && language);
        // The edit is the last id in the window's list of children, so the walk ends here with
        // null.
        EXPECT_EQ(simple_of(navigate(language, NavigateDirection_NextSibling)), nullptr);
        for (const Row& row : {Row{save, true, false, false}, Row{sound, false, true, false},
                               Row{language, false, false, true}}) {
            SCOPED_TRACE(name_of(row.element));
            // Each element is asked for all three patterns, so one offered by mistake fails just
            // as one that is missing does.
            for (auto [has, pattern] :
                 {std::pair{row.invoke, uia::invoke_pattern}, std::pair{row.toggle, uia::toggle_pattern},
                  std::pair{row.value, uia::value_pattern}}) {
                IUnknown* provider = nullptr;
                // A pattern that an element lacks is no error: the call succeeds and leaves a null
                // provider.
                EXPECT_EQ(row.element->GetPatternProvider(pattern, &provider), S_OK);
                EXPECT_EQ(provider != nullptr, has) << pattern;
                if (provider) provider->Release();
            }
            // The same rule asked the other way round. The interfaces found by QueryInterface must
            // agree with the patterns, or a client could reach through one path what the other
            // denies.
            auto* invoke = query<uia::IInvokeProvider>(row.element);
            EXPECT_EQ(invoke != nullptr, row.invoke);
            if (invoke) invoke->Release();
            auto* toggle = query<uia::IToggleProvider>(row.element);
            EXPECT_EQ(toggle != nullptr, row.toggle);
            if (toggle) toggle->Release();
            auto* value = query<uia::IValueProvider>(row.element);
            EXPECT_EQ(value != nullptr, row.value);
            if (value) value->Release();
        }
        auto* toggle = query<uia::IToggleProvider>(sound);
        // Starts at a value that is no toggle state, so a call that succeeds without writing its
        // result does not pass for "on".
        int state = -1;
        EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
        EXPECT_EQ(state, uia::toggle_on);
        toggle->Release();

        // The focus: the edit, while the window has the keyboard focus.
        core->accessibility->set_window_focused(true);
        // The focus set in the tree is node 12, the edit. The adapter is told of the window's
        // focus directly above, so these checks do not depend on the window being in the
        // foreground.
        EXPECT_EQ(long_property(language, uia::has_keyboard_focus_property), 1);
        EXPECT_EQ(long_property(save, uia::has_keyboard_focus_property), 0);
        IRawElementProviderFragment* focused = nullptr;
        ASSERT_EQ(fragment_root->GetFocus(&focused), S_OK);
        IRawElementProviderSimple* focused_simple = simple_of(focused);
        // Both pointers were obtained through the same interface, so comparing them compares the
        // objects. A client that remembers elements relies on getting the same one again.
        EXPECT_EQ(focused_simple, language) << "a node keeps its provider";
        if (focused_simple) focused_simple->Release();
        // Parent of a child is the window's element, the same object.
        IRawElementProviderSimple* parent = simple_of(navigate(language, NavigateDirection_Parent));
        EXPECT_EQ(parent, root);
        if (parent) parent->Release();

        // Invoke and SetValue from a client's thread run on the UI thread.
        const DWORD ui_thread = GetCurrentThreadId();
        // The lambda uses this scope's providers by reference and calls their interfaces directly.
        // Joining the thread before the scope goes on keeps those pointers valid for it.
        std::thread client([&] {
            auto* invoke = query<uia::IInvokeProvider>(save);
            if (invoke) {
                invoke->Invoke();
                invoke->Release();
            }
            auto* value = query<uia::IValueProvider>(language);
            if (value) {
                value->SetValue(L"de");
                value->Release();
            }
        });
        // This thread handles no messages while it waits, so Invoke and SetValue must return
        // without waiting for the action; otherwise the join would never end. It is also why the
        // log has to be empty on the next line.
        client.join();
        EXPECT_TRUE(requests.seen.empty()) << "an action ran on the client's thread";
        // Pumping the messages lets the queued actions run. They come in the order in which the
        // client asked: the invocation first, then the new value.
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 2; }));
        EXPECT_EQ(requests.seen[0].target, AccessNodeId{10});
        EXPECT_EQ(requests.seen[0].action, AccessAction::invoke);
        EXPECT_EQ(requests.seen[1].action, AccessAction::set_value);
        // The value went in as wide text and reaches the framework as a narrow string.
        EXPECT_EQ(requests.seen[1].value, "de");
        for (DWORD thread : requests.threads)
            EXPECT_EQ(thread, ui_thread);

        // An update reaches the providers that are out.
        AccessTreeUpdate renamed;
        // A partial update: it names one node and the focus and leaves out the window and the
        // other children. The provider handed out for node 10 earlier must answer the new name
        // without being fetched again.
        renamed.nodes.push_back(node(10, AccessRole::button, "Save all", {{10, 10}, {50, 20}}));
        renamed.nodes.back().actions.add(AccessAction::invoke);
        renamed.focus = AccessNodeId{12};
        window.update_accessibility_tree(renamed);
        EXPECT_EQ(name_of(save), "Save all");

        fragment_root->Release();
        for (auto* p : {root, save, sound, language})
            p->Release();
    });
}

TEST(WindowsAccessibility, AWindowThatWentLeavesItsProvidersAnsweringNotAvailable) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    // The window is opened here by hand, not through with_window, because the test has to destroy
    // it half way and go on using the providers.
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        Requests requests;
        (*opened)->init_accessibility(handlers(requests));
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        IRawElementProviderSimple* root = window_core(hwnd)->accessibility->root_provider();
        ASSERT_NE(root, nullptr);
        IRawElementProviderSimple* save = simple_of(navigate(root, NavigateDirection_FirstChild));
        ASSERT_NE(save, nullptr);

        // Dropping the PlatformWindow starts the end of the native window, and the pump runs until
        // the handle is no longer valid. Until then the checks below would say nothing about a
        // window that is gone.
        opened->reset();
        ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(save->GetPropertyValue(uia::name_property, &v), uia::element_not_available);
        IRawElementProviderFragment* next = nullptr;
        // The fragment interface can still be had from an element that is gone, since a client may
        // hold it anyway; it is the calls on it that fail. Pattern interfaces are not offered any
        // more, as the query for IInvokeProvider below shows.
        auto* fragment = query<IRawElementProviderFragment>(save);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->Navigate(NavigateDirection_NextSibling, &next), uia::element_not_available);
        EXPECT_EQ(next, nullptr);
        fragment->Release();
        EXPECT_EQ(root->GetPropertyValue(uia::name_property, &v), uia::element_not_available);
        auto* invoke = query<uia::IInvokeProvider>(save);
        EXPECT_EQ(invoke, nullptr) << "a gone element offers no pattern";
        save->Release();
        root->Release();
        // Nothing was asked of the providers while the window lived, and the refused calls
        // afterwards must not reach the framework either.
        EXPECT_TRUE(requests.seen.empty());
    });
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

// A reader on a terminal: the screen through the text pattern, line by line, the caret's
// line, the rectangles of lines; a row of a scroll area that scrolls itself into view;
// and no Value pattern on the document any more.
TEST(WindowsAccessibility, ATerminalsScreenReadsAsTextLineByLine) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        Requests requests;
        AccessibilityHandlers h = handlers(requests);
        // Replaced before the handlers are moved into the window, so the first WM_GETOBJECT
        // already builds the terminal instead of sample_tree.
        h.activation = [] { return terminal_tree(); };
        window.init_accessibility(std::move(h));
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        auto core = window_core(hwnd);
        IRawElementProviderSimple* root = core->accessibility->root_provider();
        ASSERT_NE(root, nullptr);
        IRawElementProviderSimple* terminal = simple_of(navigate(root, NavigateDirection_FirstChild));
        IRawElementProviderSimple* far_down = simple_of(navigate(terminal, NavigateDirection_NextSibling));
        ASSERT_TRUE(terminal && far_down);
        EXPECT_EQ(long_property(terminal, uia::control_type_property), uia::document_control);

        // Patterns: text on the document only, scroll-item on the row only.
        struct Row {
            IRawElementProviderSimple* element;
            PATTERNID pattern;
            bool has;
        };
        // The rows that expect no pattern matter as much as the others: a document with lines
        // offers Text, and the query further down checks that it has no Value either.
        for (const Row& row : {Row{terminal, uia::text_pattern, true}, Row{terminal, uia::value_pattern, false},
                               Row{terminal, uia::scroll_item_pattern, false},
                               Row{far_down, uia::text_pattern, false},
                               Row{far_down, uia::scroll_item_pattern, true}}) {
            SCOPED_TRACE(name_of(row.element) + " " + std::to_string(row.pattern));
            IUnknown* provider = nullptr;
            EXPECT_EQ(row.element->GetPatternProvider(row.pattern, &provider), S_OK);
            EXPECT_EQ(provider != nullptr, row.has);
            if (provider) provider->Release();
        }
        for (const Row& row : {Row{terminal, uia::text_pattern, true}, Row{far_down, uia::text_pattern, false}}) {
            auto* text = query<uia::ITextProvider>(row.element);
            EXPECT_EQ(text != nullptr, row.has);
            if (text) text->Release();
        }
        EXPECT_EQ(query<uia::IValueProvider>(terminal), nullptr);
        auto* scroll_item = query<uia::IScrollItemProvider>(far_down);
        ASSERT_NE(scroll_item, nullptr);
        EXPECT_EQ(query<uia::IScrollItemProvider>(terminal), nullptr);

        auto* text = query<uia::ITextProvider>(terminal);
        ASSERT_NE(text, nullptr);
        uia::ITextRangeProvider* whole = nullptr;
        ASSERT_EQ(text->get_DocumentRange(&whole), S_OK);
        // The three lines are joined by two line feeds, shown as "|", with none after the last: 5
        // + 13 + 2 = 20 units.
        EXPECT_EQ(text_of(whole), "$ ls|a.txt  b.txt|$ ");
        int selection = -1;
        EXPECT_EQ(text->get_SupportedTextSelection(&selection), S_OK);
        EXPECT_EQ(selection, uia::selection_single);

        // The caret: an empty range at the cursor's line, which it expands to.
        SAFEARRAY* array = nullptr;
        // The selection comes as an array even for one caret. ranges_of destroys the array, so the
        // variable can be used again for later calls.
        ASSERT_EQ(text->GetSelection(&array), S_OK);
        auto carets = ranges_of(array);
        ASSERT_EQ(carets.size(), 1u);
        uia::ITextRangeProvider* caret = carets[0];
        EXPECT_EQ(text_of(caret), "");
        // Expanding changes the range in place. From here on caret is the whole last line, {18,
        // 20}, which is what the comparison further down relies on.
        ASSERT_EQ(caret->ExpandToEnclosingUnit(uia::unit_line), S_OK);
        EXPECT_EQ(text_of(caret), "$ ");

        // Line by line from the top, as a reader reads the screen.
        uia::ITextRangeProvider* line = nullptr;
        ASSERT_EQ(whole->Clone(&line), S_OK);
        // Moves the clone's end to the start of the whole text. That leaves the empty range {0,
        // 0}, and expanding it gives the first line, {0, 5}.
        ASSERT_EQ(line->MoveEndpointByRange(uia::endpoint_end, whole, uia::endpoint_start), S_OK);
        ASSERT_EQ(line->ExpandToEnclosingUnit(uia::unit_line), S_OK);
        std::vector<std::string> read{text_of(line)};
        int moved = 0;
        // The loop ends when a step no longer succeeds in full: on the last line Move still
        // returns S_OK but reports 0. The range then stays on that line, and the checks below use
        // it there.
        while (line->Move(uia::unit_line, 1, &moved) == S_OK && moved == 1)
            read.push_back(text_of(line));
        EXPECT_EQ(read, (std::vector<std::string>{"$ ls|", "a.txt  b.txt|", "$ "}));
        BOOL same = FALSE;
        // The two ranges are different objects that came about in different ways, but both cover
        // {18, 20}, and Compare looks at what they cover.
        EXPECT_EQ(line->Compare(caret, &same), S_OK);
        EXPECT_TRUE(same) << "the last line is the caret's";
        EXPECT_EQ(line->Compare(whole, &same), S_OK);
        EXPECT_FALSE(same);
        int order = 0;
        // The result has the sign of the first endpoint against the second: 18 against 0 is
        // positive. The two ends in the next comparison are both 20, which gives 0.
        EXPECT_EQ(line->CompareEndpoints(uia::endpoint_start, whole, uia::endpoint_start, &order), S_OK);
        EXPECT_GT(order, 0);
        EXPECT_EQ(whole->CompareEndpoints(uia::endpoint_end, line, uia::endpoint_end, &order), S_OK);
        EXPECT_EQ(order, 0);

        // Words and characters of the second line; a paragraph is a line.
        ASSERT_EQ(line->Move(uia::unit_paragraph, -1, &moved), S_OK);
        EXPECT_EQ(moved, -1);
        EXPECT_EQ(line->ExpandToEnclosingUnit(uia::unit_word), S_OK);
        EXPECT_EQ(text_of(line), "a.txt  ");
        EXPECT_EQ(line->Move(uia::unit_word, 1, &moved), S_OK);
        EXPECT_EQ(text_of(line), "b.txt|");
        // The word before this step is {12, 18}, its line feed included. Taking two characters off
        // the end removes the feed and the last "t" and leaves {12, 16}.
        EXPECT_EQ(line->MoveEndpointByUnit(uia::endpoint_end, uia::unit_character, -2, &moved), S_OK);
        EXPECT_EQ(moved, -2);
        EXPECT_EQ(text_of(line), "b.tx");
        BSTR two = nullptr;
        // A limit of 2 cuts the text that is returned, not the range itself.
        EXPECT_EQ(line->GetText(2, &two), S_OK);
        EXPECT_EQ(narrow(two), "b.");
        SysFreeString(two);
        BSTR needle = SysAllocString(L"A.TXT");
        uia::ITextRangeProvider* found = nullptr;
        // The second argument asks for a backward search and the third to ignore case. With case
        // ignored, "A.TXT" finds "a.txt"; the call below, which respects case, finds nothing.
        EXPECT_EQ(whole->FindText(needle, FALSE, TRUE, &found), S_OK);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(text_of(found), "a.txt");
        found->Release();
        // Not finding the text is a success with a null range. The pointer still holds the range
        // released above, so the check passes only if the call overwrites it.
        EXPECT_EQ(whole->FindText(needle, FALSE, FALSE, &found), S_OK);
        EXPECT_EQ(found, nullptr);
        SysFreeString(needle);

        // Rectangles: the screen's three rows share the document's 60 pixels.
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        ASSERT_EQ(whole->GetBoundingRectangles(&array), S_OK);
        std::vector<double> rects = doubles_of(array);
        // Three rows of four numbers each.
        ASSERT_EQ(rects.size(), 12u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rects[i * 4 + 0], origin.x);
            // The document is 60 pixels high and has three lines, so row i starts 20 * i pixels
            // below its top and is 20 high.
            EXPECT_EQ(rects[i * 4 + 1], origin.y + 20.0 * i);
            EXPECT_EQ(rects[i * 4 + 2], 400);
            EXPECT_EQ(rects[i * 4 + 3], 20);
        }
        // The range in carets was expanded to a line, so it is let go and a new selection asked
        // for, which is an empty caret again. Overwriting the vector does not release what it
        // held.
        caret->Release();
        ASSERT_EQ(text->GetSelection(&array), S_OK);
        carets = ranges_of(array);
        ASSERT_EQ(carets.size(), 1u);
        ASSERT_EQ(carets[0]->GetBoundingRectangles(&array), S_OK);
        rects = doubles_of(array);
        ASSERT_EQ(rects.size(), 4u) << "the caret is a rectangle of no width";
        EXPECT_EQ(rects[1], origin.y + 40.0);
        EXPECT_EQ(rects[2], 0);
        IRawElementProviderSimple* enclosing = nullptr;
        EXPECT_EQ(carets[0]->GetEnclosingElement(&enclosing), S_OK);
        EXPECT_EQ(enclosing, terminal);
        if (enclosing) enclosing->Release();
        uia::ITextRangeProvider* at_point = nullptr;
        // A point 25 pixels down falls in the second row, which spans 20 to 40. The range found
        // there is expanded to its line, so the check does not depend on the column hit.
        ASSERT_EQ(text->RangeFromPoint(uia::ScreenPoint{origin.x + 30.0, origin.y + 25.0}, &at_point), S_OK);
        EXPECT_EQ(at_point->ExpandToEnclosingUnit(uia::unit_line), S_OK);
        EXPECT_EQ(text_of(at_point), "a.txt  b.txt|");
        at_point->Release();

        // New output: the ranges read the screen as it is now; a shorter screen brings
        // them back to its end.
        AccessTreeUpdate shorter = terminal_tree({"$ ls"});
        // The window's node is taken out, so the update carries just the terminal and the button,
        // and the window's element has to stay as it was.
        shorter.nodes.erase(shorter.nodes.begin());
        core->accessibility->apply(std::move(shorter));
        // The range was taken over 20 units and the text now has 4. It reads what is left instead
        // of failing.
        EXPECT_EQ(text_of(whole), "$ ls");
        EXPECT_EQ(text_of(carets[0]), "");

        // ScrollIntoView runs the tree's action on the UI thread.
        std::thread client([&] { scroll_item->ScrollIntoView(); });
        // As with Invoke, the call only queues the action. The join would hang if ScrollIntoView
        // waited for this thread, and the log must still be empty after it.
        client.join();
        EXPECT_TRUE(requests.seen.empty());
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 1; }));
        EXPECT_EQ(requests.seen[0].target, AccessNodeId{21});
        EXPECT_EQ(requests.seen[0].action, AccessAction::scroll_into_view);
        EXPECT_EQ(requests.threads[0], GetCurrentThreadId());

        // The window goes: every range answers "not available".
        core->accessibility->disconnect();
        EXPECT_EQ(whole->GetText(-1, &two), uia::element_not_available);
        EXPECT_EQ(carets[0]->Move(uia::unit_line, 1, &moved), uia::element_not_available);
        EXPECT_EQ(line->Clone(&found), uia::element_not_available);
        EXPECT_EQ(text->get_DocumentRange(&found), uia::element_not_available);
        EXPECT_EQ(scroll_item->ScrollIntoView(), uia::element_not_available);

        carets[0]->Release();
        // The objects have different interface types, and IUnknown is the base they share, so one
        // loop can release them.
        for (IUnknown* p : std::initializer_list<IUnknown*>{whole, line, text, scroll_item, root, terminal, far_down})
            p->Release();
    });
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

// The system's own UI Automation client, reached at run time as the adapter reaches the
// provider side.
struct ClientApi {
    // These structs are read by the system's library through pointers, so the order and types of
    // their fields are fixed by what it expects and must not be changed.
    struct Condition {
        int type;  // ConditionType_True
    };
    struct CacheRequest {
        Condition* view_condition;
        int scope;
        PROPERTYID* properties;
        int property_count;
        PATTERNID* patterns;
        int pattern_count;
        int element_mode;
    };
    using Node = void*;
    // The pointers stay null until load() finds the exports. Calls go through them, so usable()
    // has to be checked first.
    HRESULT(WINAPI* node_from_handle)(HWND, Node*) = nullptr;
    HRESULT(WINAPI* get_property_value)(Node, PROPERTYID, VARIANT*) = nullptr;
    HRESULT(WINAPI* navigate)(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* node_from_variant)(VARIANT*, Node*) = nullptr;
    BOOL(WINAPI* node_release)(Node) = nullptr;

    static ClientApi load() {
        ClientApi a;
        // The search is limited to the system directory, so a library of the same name beside the
        // test is not picked up. The module is not freed, which keeps the pointers taken from it
        // valid.
        HMODULE module = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return a;
        auto get = [&](const char* name, auto& slot) {
            // The slot's own type decides the cast. Because slot is a reference, decltype yields a
            // reference type, which has to be stripped before it can name the function pointer. A
            // missing export leaves the slot null.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
        };
        get("UiaNodeFromHandle", a.node_from_handle);
        get("UiaGetPropertyValue", a.get_property_value);
        get("UiaNavigate", a.navigate);
        get("UiaHUiaNodeFromVariant", a.node_from_variant);
        get("UiaNodeRelease", a.node_release);
        return a;
    }
    bool usable() const {
        // One missing function makes the whole client unusable, since the walk below needs all of
        // them.
        return node_from_handle && get_property_value && navigate && node_from_variant && node_release;
    }

    // Turns any answer into text, so that it can be both compared and printed. Failures and other
    // types become words in angle brackets, which match no expected name and show in a failure
    // what came back instead.
    std::string text(Node node, PROPERTYID property) const {
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = get_property_value(node, property, &v);
        if (FAILED(hr)) return "<error " + std::to_string(hr) + ">";
        std::string out = v.vt == VT_BSTR ? narrow(v.bstrVal)
                          : v.vt == VT_I4 ? std::to_string(v.lVal)
                          : v.vt == VT_BOOL ? (v.boolVal ? "true" : "false")
                                            : "<vt " + std::to_string(v.vt) + ">";
        VariantClear(&v);
        return out;
    }
    // The node in a direction; null when there is none or the walk failed.
    Node step(Node from, NavigateDirection direction, HRESULT* answer) const {
        Condition all{0};
        // Asks for the element alone, with no properties or patterns fetched ahead; text() asks
        // for each property separately afterwards.
        CacheRequest request{&all, 1 /* the element */, nullptr, 0, nullptr, 0, 1 /* full */};
        SAFEARRAY* data = nullptr;
        BSTR structure = nullptr;
        *answer = navigate(from, direction, &all, &request, &data, &structure);
        SysFreeString(structure);
        if (FAILED(*answer) || !data) return nullptr;
        // The answer is an array of two dimensions, so it takes two indexes; the element wanted is
        // the first of the first row.
        LONG at[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        Node out = nullptr;
        // The variant only carries the node. The handle made from it is separate, so variant and
        // array can be freed here, while the caller must give the handle back through
        // node_release.
        if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) node_from_variant(&v, &out);
        VariantClear(&v);
        SafeArrayDestroy(data);
        return out;
    }
};

}  // namespace

// The system's own client walks a real window's tree from its handle, on its own thread
// while the window's thread runs its messages: names and control types, first child and
// next sibling. What it answers is what a screen reader built on it would read. (Wine 8's
// client exports UiaGetPatternProvider as a stub that ends the process: the patterns are
// tested through their interfaces above.)
TEST(WindowsAccessibility, TheSystemsOwnClientWalksTheTreeFromTheWindowHandle) {
    const ClientApi client = ClientApi::load();
    // Whether the system has a client is known only at run time, so the test is skipped where it
    // has none instead of failing.
    if (!client.usable()) GTEST_SKIP() << "this system's UIAutomationCore.dll has no client";
    with_window([&](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        Requests requests;
        window.init_accessibility(handlers(requests));
        struct Seen {
            // Each answer starts as a failure. A step that is not reached because the one before
            // it found nothing then shows up as failed and not as a success.
            HRESULT from_handle = E_FAIL, to_child = E_FAIL, to_sibling = E_FAIL;
            std::string root_name, root_type, child_name, child_type, sibling_name, sibling_toggle;
        } seen;
        std::atomic<bool> done{false};
        // The client sends WM_GETOBJECT to the window, which this thread has to answer. The walk
        // therefore needs a thread of its own while this one pumps.
        std::thread reader([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            ClientApi::Node root = nullptr;
            seen.from_handle = client.node_from_handle(hwnd, &root);
            if (root) {
                seen.root_name = client.text(root, uia::name_property);
                seen.root_type = client.text(root, uia::control_type_property);
                ClientApi::Node child = client.step(root, NavigateDirection_FirstChild, &seen.to_child);
                if (child) {
                    seen.child_name = client.text(child, uia::name_property);
                    seen.child_type = client.text(child, uia::control_type_property);
                    ClientApi::Node sibling = client.step(child, NavigateDirection_NextSibling, &seen.to_sibling);
                    if (sibling) {
                        seen.sibling_name = client.text(sibling, uia::name_property);
                        seen.sibling_toggle = client.text(sibling, uia::toggle_state_property);
                        client.node_release(sibling);
                    }
                    client.node_release(child);
                }
                client.node_release(root);
            }
            CoUninitialize();
            // Set last, after everything in seen is written, so the pump stops only when the
            // results are complete.
            done = true;
        });
        // The wait is bounded at 20 seconds, and its result is kept and checked only after the
        // join. An ASSERT that returned while the thread was still joinable would end the whole
        // process.
        const bool finished = pump_until([&] { return done.load(); }, std::chrono::milliseconds(20000));
        reader.join();
        ASSERT_TRUE(finished);
        std::printf("system client: from handle %08lx root '%s' type %s; first child %08lx '%s' type %s; "
                    "next sibling %08lx '%s' toggle %s\n",
                    static_cast<unsigned long>(seen.from_handle), seen.root_name.c_str(), seen.root_type.c_str(),
                    static_cast<unsigned long>(seen.to_child), seen.child_name.c_str(), seen.child_type.c_str(),
                    static_cast<unsigned long>(seen.to_sibling), seen.sibling_name.c_str(),
                    seen.sibling_toggle.c_str());
        EXPECT_EQ(seen.from_handle, S_OK);
        // The test itself sent no message here, so the one activation must come from the client's
        // own request.
        EXPECT_EQ(requests.activations, 1) << "the client's WM_GETOBJECT reached the adapter";
        EXPECT_EQ(seen.root_name, "Sample");
        EXPECT_EQ(seen.root_type, std::to_string(uia::window_control));
        EXPECT_EQ(seen.to_child, S_OK);
        EXPECT_EQ(seen.child_name, "Save");
        EXPECT_EQ(seen.child_type, std::to_string(uia::button_control));
        EXPECT_EQ(seen.to_sibling, S_OK);
        EXPECT_EQ(seen.sibling_name, "Sound");
        // The switch's toggle state is printed, not checked: Wine 8's client answers
        // E_NOTIMPL for the properties of patterns.
    });
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

// What a client heard, through entry points that stand in for the system's.
struct Heard {
    // Notifications and events are kept apart, because the test below has to tell which of the two
    // ways a question was spoken.
    bool listening = true;
    std::vector<std::string> notifications;
    std::vector<std::pair<std::string, EVENTID>> events;
};
// The entry points are plain functions without a context argument, so they find their log through
// this pointer. It has to be set before they are installed.
Heard* heard = nullptr;

BOOL WINAPI heard_listening() {
    return heard && heard->listening;
}
HRESULT WINAPI heard_notification(IRawElementProviderSimple*, int, int, BSTR text, BSTR) {
    // The text is copied into a string during the call, so nothing refers to the BSTR afterwards.
    heard->notifications.push_back(narrow(text));
    return S_OK;
}
HRESULT WINAPI heard_event(IRawElementProviderSimple* element, EVENTID event) {
    heard->events.emplace_back(name_of(element), event);
    return S_OK;
}
// These two take the place of entry points whose results play no part here: no answer for the
// message, and no host provider, reported as a success.
LRESULT WINAPI no_return(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) {
    return 0;
}
HRESULT WINAPI no_host(HWND, IRawElementProviderSimple** out) {
    *out = nullptr;
    return S_OK;
}

AccessTreeUpdate with_question(std::string words) {
    AccessTreeUpdate update;
    update.nodes.push_back(node(1, AccessRole::window, "Workspace", {{0, 0}, {400, 300}}, {10, 30}));
    update.nodes.push_back(node(10, AccessRole::button, "Save", {{10, 10}, {50, 20}}));
    // The live mark goes on the group, not on the text that changes. What is spoken joins the
    // group's name and the words in it, and the "Yes" button is left out.
    update.nodes.push_back(node(30, AccessRole::group, "Pending question", {{0, 40}, {400, 30}}, {31, 32}));
    update.nodes.back().live = true;
    update.nodes.push_back(node(31, AccessRole::text, std::move(words), {{0, 40}, {300, 15}}));
    update.nodes.push_back(node(32, AccessRole::button, "Yes", {{300, 40}, {40, 20}}));
    return update;
}

}  // namespace

// A pending question speaks up when it appears and when its words change, only while a
// client listens: as a notification where the system has them, else as the live
// region's change.
TEST(WindowsAccessibility, AQuestionThatAppearsSpeaksUpWhileAClientListens) {
    // Both ways of speaking get the same sequence of updates, each with a window and a log of its
    // own.
    for (const bool notifications : {true, false}) {
        SCOPED_TRACE(notifications ? "with notifications" : "live region only");
        with_window([&](WindowsPlatform&, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            Heard h;
            heard = &h;
            uia::Api fake;
            fake.return_raw_element_provider = no_return;
            fake.host_provider_from_hwnd = no_host;
            fake.clients_are_listening = heard_listening;
            fake.raise_automation_event = heard_event;
            // In the second round this entry stays unset, which is how the adapter learns that the
            // system has no notifications and must raise the live region's change instead.
            if (notifications) fake.raise_notification_event = heard_notification;
            uia::use_api(&fake);
            Requests requests;
            AccessibilityHandlers hs = handlers(requests);
            hs.activation = [] {
                AccessTreeUpdate update = with_question("");
                // The first tree leaves the group out of the window's children, so the question is
                // not on the screen yet. The next update links it in, and that is the moment at
                // which it appears.
                update.nodes.front().children = {AccessNodeId{10}};
                return update;
            };
            window.init_accessibility(std::move(hs));
            (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
            auto spoken = [&] {
                // Gives what was heard since the last call and empties both logs, so each check
                // sees the effect of one update. Events other than the live region's change are
                // dropped here and not tested.
                std::vector<std::string> out = h.notifications;
                for (auto& [name, event] : h.events)
                    if (event == uia::live_region_changed_event) out.push_back("region " + name);
                h.notifications.clear();
                h.events.clear();
                return out;
            };
            const std::string asked = "Pending question: task-1 wants to: rm -rf build";
            // The live region's event carries no words, only the element it came from. In that
            // round the expected answer is the same for each question.
            auto said = [&](const std::string& words) {
                return notifications ? std::vector<std::string>{words}
                                     : std::vector<std::string>{"region Pending question"};
            };

            window.update_accessibility_tree(with_question("task-1 wants to: rm -rf build"));
            EXPECT_EQ(spoken(), said(asked));
            window.update_accessibility_tree(with_question("task-1 wants to: rm -rf build"));
            EXPECT_EQ(spoken(), std::vector<std::string>{}) << "the same question again is silent";
            window.update_accessibility_tree(with_question("task-1 wants to: git push"));
            EXPECT_EQ(spoken(), said("Pending question: task-1 wants to: git push"));

            auto core = window_core(hwnd);
            IRawElementProviderSimple* root = core->accessibility->root_provider();
            IRawElementProviderSimple* save = simple_of(navigate(root, NavigateDirection_FirstChild));
            IRawElementProviderSimple* question = simple_of(navigate(save, NavigateDirection_NextSibling));
            ASSERT_TRUE(save && question);
            EXPECT_EQ(long_property(question, uia::live_setting_property), uia::live_assertive);
            // The -2 stands for an answer that is neither a number nor a boolean.
            EXPECT_EQ(long_property(save, uia::live_setting_property), -2) << "no live setting on the button";
            for (auto* p : {root, save, question})
                p->Release();

            h.listening = false;
            // The words differ from the last question, so an update that listened would have
            // spoken. The silence can come only from nobody listening.
            window.update_accessibility_tree(with_question("task-1 wants to: rm -rf /"));
            EXPECT_EQ(spoken(), std::vector<std::string>{}) << "spoke with nobody listening";
            // The system's entry points go back before h and fake leave the scope; a later event
            // would otherwise reach a log that no longer exists.
            uia::use_api(nullptr);
            heard = nullptr;
        });
    }
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

// What a listening client heard through entry points that stand in for the system's:
// every event and property change, by the name of the element it came from.
struct Sink {
    // The flag is read anew at each question, so a test can turn listening on and off in the
    // middle.
    bool listening = true;
    std::vector<std::string> heard;
    int bridge_calls = 0;
    LRESULT bridge_answer = 0;
    int bridge_released = 0;
};
Sink* sink = nullptr;

BOOL WINAPI sink_listening() {
    return sink && sink->listening;
}
HRESULT WINAPI sink_event(IRawElementProviderSimple* element, EVENTID event) {
    // Only the kinds that tests wait for get a name. Any other event is still logged, as "event",
    // so an unexpected one breaks an exact comparison.
    const char* what = event == uia::invoked_event          ? "invoked"
                       : event == uia::focus_changed_event  ? "focus"
                       : event == uia::text_changed_event   ? "text"
                       : event == uia::element_selected_event ? "selected"
                                                            : "event";
    sink->heard.push_back(std::string(what) + " " + name_of(element));
    return S_OK;
}
HRESULT WINAPI sink_property(IRawElementProviderSimple* element, PROPERTYID property, VARIANT, VARIANT after) {
    // Logs the new value and ignores the old. The element's name is asked while the event is being
    // raised, so the line also shows whether the tree already had its new state.
    std::string value = after.vt == VT_BSTR ? narrow(after.bstrVal)
                        : after.vt == VT_BOOL ? (after.boolVal ? "true" : "false")
                        : after.vt == VT_I4 ? std::to_string(after.lVal)
                                            : "?";
    sink->heard.push_back("property " + std::to_string(property) + " " + name_of(element) + " = " + value);
    return S_OK;
}
HRESULT WINAPI sink_structure(IRawElementProviderSimple* element, int change, int*, int) {
    sink->heard.push_back("structure " + std::to_string(change) + " " + name_of(element));
    return S_OK;
}
LRESULT WINAPI sink_return(HWND, WPARAM wparam, LPARAM lparam, IRawElementProviderSimple* provider) {
    // One entry point serves three uses. All zeros and no provider means that the window's
    // providers are let go, which is counted. A request for the client object is counted and gets
    // the answer chosen by the test. Anything else gets a nonzero answer, as if a provider had
    // been handed out.
    if (!wparam && !lparam && !provider) {
        ++sink->bridge_released;
        return 0;
    }
    // OBJID_CLIENT is a negative 32-bit number. Cutting the wider LPARAM down to long makes the
    // comparison hold whether or not the sign was extended on the way.
    if (static_cast<long>(lparam) == OBJID_CLIENT) {
        ++sink->bridge_calls;
        return sink->bridge_answer;
    }
    return 1;
}

// The sink in the system's place for the length of a test.
struct Listening {
    // The global pointer and the installed entry points both refer into this object, so it must
    // stay where it was made, and there can be one at a time.
    Sink s;
    uia::Api fake;
    explicit Listening(bool listening = true) {
        s.listening = listening;
        // The log is in place before the entry points are, since from use_api on the adapter may
        // call them.
        sink = &s;
        fake.return_raw_element_provider = sink_return;
        fake.host_provider_from_hwnd = no_host;
        fake.clients_are_listening = sink_listening;
        fake.raise_automation_event = sink_event;
        fake.raise_property_changed_event = sink_property;
        fake.raise_structure_changed_event = sink_structure;
        uia::use_api(&fake);
    }
    ~Listening() {
        // The reverse order: the system's entry points return first, and then the pointer they
        // would have needed is cleared.
        uia::use_api(nullptr);
        sink = nullptr;
    }
    // Returns the log and leaves an empty one, so each check compares just what was heard since
    // the last.
    std::vector<std::string> take() { return std::exchange(s.heard, {}); }
};

// A tab list of two tabs, the second chosen; a pane that scrolls down, half way, with a
// row it shows and a row scrolled away; a group that chooses nothing.
AccessTreeUpdate lists_tree(bool second_chosen = true) {
    AccessTreeUpdate update;
    update.nodes.push_back(node(1, AccessRole::window, "Lists", {{0, 0}, {400, 300}}, {40, 50, 60}));
    update.nodes.push_back(node(40, AccessRole::tab, "Tabs", {{0, 0}, {400, 30}}, {41, 42}));
    // The ids differ in their horizontal place too: "One" covers x from 0 to 100 and "Two" from
    // 100 to 200, which the tests by point rely on. Exactly one of them is chosen, whichever way
    // the flag is set.
    for (auto [id, name, chosen] : {std::tuple{41, "One", !second_chosen}, std::tuple{42, "Two", second_chosen}}) {
        update.nodes.push_back(node(id, AccessRole::tab_item, name, {{id == 41 ? 0.0f : 100.0f, 0}, {100, 30}}));
        update.nodes.back().selected = chosen;
        update.nodes.back().actions.add(AccessAction::invoke);
    }
    update.nodes.push_back(node(50, AccessRole::pane, "Page", {{0, 30}, {400, 200}}, {51, 52}));
    // Scrolled 300 down, with content of 400 by 800 in a view of 400 by 200, scrolling down but
    // not sideways. Half way follows from 300 of the 800 - 200 = 600 pixels that can be scrolled.
    update.nodes.back().scroll = AccessScroll{{0, 300}, {400, 800}, {400, 200}, false, true};
    update.nodes.back().actions.add(AccessAction::scroll);
    update.nodes.push_back(node(51, AccessRole::button, "Shown row", {{0, 40}, {400, 40}}));
    update.nodes.back().shown = update.nodes.back().bounds;
    update.nodes.back().actions.add(AccessAction::invoke).add(AccessAction::scroll_into_view);
    // Scrolled up under the tab list: its bounds lie over the tabs, nothing of it shows.
    update.nodes.push_back(node(52, AccessRole::button, "Hidden row", {{0, -10}, {400, 40}}));
    update.nodes.back().offscreen = true;
    update.nodes.back().actions.add(AccessAction::invoke).add(AccessAction::scroll_into_view);
    update.nodes.push_back(node(60, AccessRole::group, "Plain", {{0, 250}, {400, 30}}));
    // Gives each remaining node a shown area equal to its bounds. Node 52 is passed over on
    // purpose: its shown area has to stay empty, or it would count as visible over the tabs.
    for (auto& n : update.nodes)
        if (n.id != AccessNodeId{52} && n.shown.size.width == 0) n.shown = n.bounds;
    return update;
}

// Looks among the direct children only. The element found comes with a reference to release, and
// null means that no child has the name.
IRawElementProviderSimple* child_named(IRawElementProviderSimple* parent, const std::string& name) {
    IRawElementProviderSimple* at = simple_of(navigate(parent, NavigateDirection_FirstChild));
    while (at && name_of(at) != name) {
        // The next sibling is fetched before the current element is released, since the step
        // starts from it.
        IRawElementProviderSimple* next = simple_of(navigate(at, NavigateDirection_NextSibling));
        at->Release();
        at = next;
    }
    return at;
}


}  // namespace

// What a reader asks of lists and panes: which tab is chosen, asked of the tab list; how
// far a pane is scrolled and how to scroll it; what is off screen, and what a point is over.
TEST(WindowsAccessibility, TabListsChooseOneAndPanesScrollThroughTheirPatterns) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        // Made before the first WM_GETOBJECT, so that request is already answered by the sink and
        // not by the system.
        Listening listening;
        Requests requests;
        AccessibilityHandlers h = handlers(requests);
        h.activation = [] { return lists_tree(); };
        window.init_accessibility(std::move(h));
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        auto core = window_core(hwnd);
        IRawElementProviderSimple* root = core->accessibility->root_provider();
        ASSERT_NE(root, nullptr);
        IRawElementProviderSimple* tabs = child_named(root, "Tabs");
        IRawElementProviderSimple* page = child_named(root, "Page");
        IRawElementProviderSimple* plain = child_named(root, "Plain");
        ASSERT_TRUE(tabs && page && plain);
        IRawElementProviderSimple* two = child_named(tabs, "Two");
        IRawElementProviderSimple* shown_row = child_named(page, "Shown row");
        IRawElementProviderSimple* hidden_row = child_named(page, "Hidden row");
        ASSERT_TRUE(two && shown_row && hidden_row);

        // Patterns: Selection on the tab list only, Scroll on the pane only.
        struct Row {
            IRawElementProviderSimple* element;
            PATTERNID pattern;
            bool has;
        };
        // A group without options, a single tab and a plain button are asked as well, so a pattern
        // given out by role or position too freely would be caught.
        for (const Row& row : {Row{tabs, uia::selection_pattern, true}, Row{plain, uia::selection_pattern, false},
                               Row{two, uia::selection_pattern, false}, Row{page, uia::scroll_pattern, true},
                               Row{tabs, uia::scroll_pattern, false}, Row{shown_row, uia::scroll_pattern, false}}) {
            SCOPED_TRACE(name_of(row.element) + " " + std::to_string(row.pattern));
            IUnknown* provider = nullptr;
            EXPECT_EQ(row.element->GetPatternProvider(row.pattern, &provider), S_OK);
            EXPECT_EQ(provider != nullptr, row.has);
            if (provider) provider->Release();
        }
        EXPECT_EQ(query<uia::ISelectionProvider>(plain), nullptr);
        EXPECT_EQ(query<uia::IScrollProvider>(tabs), nullptr);

        // The tab list says which tab is chosen; the tab says which list it is chosen in.
        IUnknown* unknown = nullptr;
        ASSERT_EQ(tabs->GetPatternProvider(uia::selection_pattern, &unknown), S_OK);
        auto* selection = query<uia::ISelectionProvider>(unknown);
        // The interface queried above holds a reference of its own, so the one from
        // GetPatternProvider can go at once.
        unknown->Release();
        ASSERT_NE(selection, nullptr);
        SAFEARRAY* chosen = nullptr;
        ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
        EXPECT_EQ(vela::testing::element_names(chosen), std::vector<std::string>{"Two"});
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails.
        // The next call then has to turn it back to true.
        BOOL flag = TRUE;
        EXPECT_EQ(selection->get_CanSelectMultiple(&flag), S_OK);
        EXPECT_FALSE(flag);
        EXPECT_EQ(selection->get_IsSelectionRequired(&flag), S_OK);
        EXPECT_TRUE(flag);
        auto* item = query<uia::ISelectionItemProvider>(two);
        ASSERT_NE(item, nullptr);
        IRawElementProviderSimple* container = nullptr;
        EXPECT_EQ(item->get_SelectionContainer(&container), S_OK);
        // The tab must name the very object found by walking from the root, not a second provider
        // for the same list.
        EXPECT_EQ(container, tabs);
        if (container) container->Release();
        item->Release();
        // The choice moves: the list answers the new one, and a listening reader hears which
        // tab is chosen now, and each tab's change; the same choice again says nothing.
        (void)listening.take();
        // The same lists with the other tab chosen. The Selection pattern taken before the change
        // is asked again on purpose: it must read the tree as it is now.
        core->accessibility->apply(lists_tree(false));
        ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
        EXPECT_EQ(vela::testing::element_names(chosen), std::vector<std::string>{"One"});
        // The order is checked too: first the event for the tab that is now chosen, then the
        // changed flag of each tab in tree order.
        EXPECT_EQ(listening.take(), (std::vector<std::string>{"selected One", "property 30079 One = true",
                                                              "property 30079 Two = false"}));
        core->accessibility->apply(lists_tree(false));
        EXPECT_EQ(listening.take(), std::vector<std::string>{});

        // The pane: half way down, a quarter of it in view, not sideways.
        auto* scroll = query<uia::IScrollProvider>(page);
        ASSERT_NE(scroll, nullptr);
        double value = 0;
        // 300 of 600 scrollable pixels are 50 percent, and 200 visible of 800 are 25. Sideways the
        // pane does not scroll, so the position is the no_scroll mark and the whole width, 100
        // percent, is in view.
        EXPECT_EQ(scroll->get_VerticalScrollPercent(&value), S_OK);
        EXPECT_EQ(value, 50);
        EXPECT_EQ(scroll->get_VerticalViewSize(&value), S_OK);
        EXPECT_EQ(value, 25);
        EXPECT_EQ(scroll->get_HorizontalScrollPercent(&value), S_OK);
        EXPECT_EQ(value, uia::no_scroll);
        EXPECT_EQ(scroll->get_HorizontalViewSize(&value), S_OK);
        EXPECT_EQ(value, 100);
        EXPECT_EQ(scroll->get_VerticallyScrollable(&flag), S_OK);
        EXPECT_TRUE(flag);
        EXPECT_EQ(scroll->get_HorizontallyScrollable(&flag), S_OK);
        EXPECT_FALSE(flag);
        // Moves go to the UI thread as the framework's scroll action; what cannot be done
        // is refused at once.
        using Kind = AccessScrollStep::Kind;
        // The horizontal amount comes first and the vertical second. A small step is a line and a
        // large one a page, and no_amount or no_scroll leaves an axis alone.
        EXPECT_EQ(scroll->Scroll(uia::no_amount, uia::small_increment), S_OK);
        EXPECT_EQ(scroll->Scroll(uia::no_amount, uia::large_decrement), S_OK);
        EXPECT_EQ(scroll->SetScrollPercent(uia::no_scroll, 75), S_OK);
        // Two kinds of refusal: an axis that cannot scroll is an invalid operation, while a
        // percentage above 100 or a number that is no scroll amount is an invalid argument.
        EXPECT_EQ(scroll->Scroll(uia::small_increment, uia::no_amount), uia::invalid_operation);
        EXPECT_EQ(scroll->SetScrollPercent(20, uia::no_scroll), uia::invalid_operation);
        EXPECT_EQ(scroll->SetScrollPercent(uia::no_scroll, 101), E_INVALIDARG);
        EXPECT_EQ(scroll->Scroll(uia::no_amount, 9), E_INVALIDARG);
        // Seven calls were made and three of them accepted. The log must reach exactly three, in
        // the order of the calls.
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 3; }));
        struct Asked {
            Kind horizontal, vertical;
            float percent;
        };
        const Asked asked[] = {{Kind::none, Kind::forward_line, 0}, {Kind::none, Kind::back_page, 0},
                               {Kind::none, Kind::to_percent, 75}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(requests.seen[i].target, AccessNodeId{50});
            EXPECT_EQ(requests.seen[i].action, AccessAction::scroll);
            EXPECT_EQ(requests.seen[i].horizontal.kind, asked[i].horizontal) << i;
            EXPECT_EQ(requests.seen[i].vertical.kind, asked[i].vertical) << i;
            EXPECT_EQ(requests.seen[i].vertical.percent, asked[i].percent) << i;
        }

        // Off screen: the row scrolled away, not the one shown nor the window's own element
        // (the system answers for the window).
        EXPECT_EQ(long_property(hidden_row, uia::is_offscreen_property), 1);
        EXPECT_EQ(long_property(shown_row, uia::is_offscreen_property), 0);
        // The -2 shows that the provider gives no answer of its own here: the call succeeds
        // without a boolean.
        EXPECT_EQ(long_property(root, uia::is_offscreen_property), -2);
        // A point over the tabs, where the hidden row's bounds also lie, is over the tab.
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        auto* fragment_root = query<IRawElementProviderFragmentRoot>(root);
        IRawElementProviderFragment* at = nullptr;
        // The point at (150, 20) lies in "Two", which covers x from 100 to 200 and y from 0 to 30.
        // The hidden row spans y from -10 to 30 and contains it as well, so a test by bounds alone
        // could pick the wrong element.
        ASSERT_EQ(fragment_root->ElementProviderFromPoint(origin.x + 150.0, origin.y + 20.0, &at), S_OK);
        IRawElementProviderSimple* hit = simple_of(at);
        EXPECT_EQ(hit, two);
        if (hit) hit->Release();
        fragment_root->Release();

        selection->Release();
        scroll->Release();
        for (auto* p : {root, tabs, page, plain, two, shown_row, hidden_row})
            p->Release();
    });
}

// A client that listens hears what changed: a name, a toggle, the children of a node, the
// focus; and an invocation once the action ran, never for one the framework refused.
// (Wine 8's own client cannot listen, its UiaAddEvent answers E_NOTIMPL: the events are
// heard where the provider hands them to the system.)
TEST(WindowsAccessibility, AListeningClientHearsChangesFocusAndInvocations) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        Listening listening;
        Requests requests;
        // What the framework answers to an action. The handler reads it when the action runs, not
        // when the client asks, so it may be changed only after the earlier actions have been
        // pumped.
        bool runs = true;
        AccessibilityHandlers h = handlers(requests);
        h.action = [&](AccessActionRequest request) {
            requests.seen.push_back(std::move(request));
            return runs;
        };
        window.init_accessibility(std::move(h));
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        auto core = window_core(hwnd);
        core->accessibility->set_window_focused(true);
        // Nothing in the tree changed; the window gaining the focus is enough to announce node 12,
        // the edit.
        EXPECT_EQ(listening.take(), std::vector<std::string>{"focus Language"});

        AccessTreeUpdate changed = sample_tree();
        // The indexes follow the order of sample_tree: node 1 is the button, 2 the switch and 0
        // the window. One update combines a new name, a new toggle state, a new child and a new
        // focus.
        changed.nodes[1].name = "Save all";
        changed.nodes[2].toggle = ToggleState::off;
        changed.nodes[0].children = {AccessNodeId{10}, AccessNodeId{11}, AccessNodeId{12}, AccessNodeId{13}};
        changed.nodes.push_back(node(13, AccessRole::button, "New", {{0, 70}, {50, 20}}));
        changed.focus = AccessNodeId{10};
        window.update_accessibility_tree(changed);
        // The name stands on both sides of the first line because the element already answers the
        // new one when the event is raised: the tree is replaced first, then the events go out.
        // The added button is reported through its parent's structure change, not by an event of
        // its own, and the focus comes last.
        EXPECT_EQ(listening.take(),
                  (std::vector<std::string>{"property 30005 Save all = Save all", "property 30086 Sound = 0",
                                            "structure 2 Sample", "focus Save all"}));
        window.update_accessibility_tree(changed);
        EXPECT_EQ(listening.take(), std::vector<std::string>{}) << "nothing changed, nothing said";
        // The window's own name, which a reader calls the window by, is heard when it changes.
        changed.nodes[0].name = "Sample, saved";
        window.update_accessibility_tree(changed);
        EXPECT_EQ(listening.take(), std::vector<std::string>{"property 30005 Sample, saved = Sample, saved"});

        IRawElementProviderSimple* root = core->accessibility->root_provider();
        IRawElementProviderSimple* save = simple_of(navigate(root, NavigateDirection_FirstChild));
        ASSERT_NE(save, nullptr);
        auto* invoke = query<uia::IInvokeProvider>(save);
        ASSERT_NE(invoke, nullptr);
        std::thread client([&] { invoke->Invoke(); });
        client.join();
        // The client's call has returned, but this thread has not pumped yet. The event belongs to
        // the action having run, not to the request.
        EXPECT_EQ(listening.take(), std::vector<std::string>{}) << "heard before the action ran";
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 1; }));
        EXPECT_EQ(listening.take(), std::vector<std::string>{"invoked Save all"});
        // Toggling is not invoking; an action the framework refused was not invoked.
        IRawElementProviderSimple* sound = child_named(root, "Sound");
        ASSERT_NE(sound, nullptr);
        auto* toggle = query<uia::IToggleProvider>(sound);
        sound->Release();
        ASSERT_NE(toggle, nullptr);
        // Called on the window's own thread this time, and still queued: the action needs the pump
        // just as a client's call does.
        toggle->Toggle();
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 2; }));
        // Set only after the toggle was seen to run; earlier it would have made that action the
        // refused one.
        runs = false;
        invoke->Invoke();
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 3; }));
        // Covers both steps above at once: neither the toggle nor the refused invocation may have
        // left an event.
        EXPECT_EQ(listening.take(), std::vector<std::string>{});
        // Nobody listening: nothing raised.
        runs = true;
        listening.s.listening = false;
        invoke->Invoke();
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 4; }));
        EXPECT_EQ(listening.take(), std::vector<std::string>{});

        toggle->Release();
        invoke->Release();
        save->Release();
        root->Release();
    });
}

// A client that polls without listening for events still reads what the window shows now:
// the tree is built while it holds a provider, and for a while after it last asked for the
// window's; then the framework stops building it.
TEST(WindowsAccessibility, TheTreeStaysCurrentWhileAClientHoldsAProviderOrAskedLately) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        // The client does not listen, so only a held provider or a recent request can keep the
        // tree built.
        Listening listening(false);
        int deactivations = 0;
        Requests requests;
        AccessibilityHandlers h = handlers(requests);
        h.deactivation = [&] { ++deactivations; };
        window.init_accessibility(std::move(h));
        auto core = window_core(hwnd);
        auto now = std::chrono::steady_clock::time_point{};
        // Time stands still unless the test moves now, so no real waiting is needed. The second
        // argument is the quiet time: 5000 milliseconds after the last request. The clock is set
        // before the request, so that is measured with it.
        core->accessibility->set_clock([&] { return now; }, std::chrono::milliseconds(5000));
        auto renamed = [](std::string name) {
            AccessTreeUpdate update = sample_tree();
            update.nodes[1].name = std::move(name);
            return update;
        };

        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        ASSERT_TRUE(core->accessibility->active());
        IRawElementProviderSimple* root = core->accessibility->root_provider();
        IRawElementProviderSimple* save = simple_of(navigate(root, NavigateDirection_FirstChild));
        // The root is let go, so the button is the one provider left in the client's hands.
        root->Release();
        ASSERT_NE(save, nullptr);
        // Long after the last ask, while the client holds the button: still built.
        now += std::chrono::seconds(60);
        // Sixty seconds are far beyond the quiet time of five, so the held button alone must keep
        // the tree alive.
        window.update_accessibility_tree(renamed("Save 1"));
        EXPECT_TRUE(core->accessibility->active());
        EXPECT_EQ(deactivations, 0);
        EXPECT_EQ(name_of(save), "Save 1");
        window.update_accessibility_tree(renamed("Save 2"));
        EXPECT_EQ(name_of(save), "Save 2") << "the polled name went stale";

        // Let go: the next update ends the building.
        save->Release();
        // The end is decided when an update arrives, not at the moment of the release. This update
        // finds nothing held and the time long past, and runs the deactivation handler once.
        window.update_accessibility_tree(renamed("Save 3"));
        EXPECT_FALSE(core->accessibility->active());
        EXPECT_EQ(deactivations, 1);

        // Asked again, and nothing held: built until the quiet time has passed.
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        ASSERT_TRUE(core->accessibility->active());
        // 4000 milliseconds after the request is within the 5000, so the tree stays although
        // nothing is held.
        now += std::chrono::milliseconds(4000);
        window.update_accessibility_tree(renamed("Save 4"));
        EXPECT_TRUE(core->accessibility->active());
        // Now 5500 milliseconds have passed since the request. The update at 4000 did not start
        // the time anew, or the tree would still be active here.
        now += std::chrono::milliseconds(1500);
        window.update_accessibility_tree(renamed("Save 5"));
        EXPECT_FALSE(core->accessibility->active());
        EXPECT_EQ(deactivations, 2);
    });
}

// Older clients ask for the window's client object: the system's bridge serves them from
// the root's provider where it has one (then the tree is built, and the bridge lets go
// when the window goes); where it answers nothing the system's own object answers.
TEST(WindowsAccessibility, OlderClientsReachTheProviderThroughTheSystemsBridge) {
    // Zero is the bridge declining. Any other answer would do for the second round; 77 is easy to
    // recognise when it comes back.
    for (LRESULT bridge : {LRESULT{0}, LRESULT{77}}) {
        SCOPED_TRACE(bridge ? "a bridge" : "no bridge");
        auto platform = window_test_platform();
        ASSERT_TRUE(platform);
        platform->run([&] {
            QuitAtEnd quit_at_end{*platform};
            auto opened = platform->open_window(WindowId{1}, shown());
            ASSERT_TRUE(opened);
            HWND hwnd = hwnd_of(**opened);
            Listening listening;
            listening.s.bridge_answer = bridge;
            Requests requests;
            (*opened)->init_accessibility(handlers(requests));
            auto core = window_core(hwnd);
            // Keeps a share of the adapter, separate from the window.
            auto adapter = core->accessibility;
            // Asks the adapter directly, so the optional can be seen: an empty one hands the
            // message on to the system, while a value is the answer to return.
            const auto answer = adapter->get_object(0, OBJID_CLIENT);
            EXPECT_EQ(listening.s.bridge_calls, 1);
            EXPECT_EQ(answer.has_value(), bridge != 0);
            if (answer) {
                EXPECT_EQ(*answer, bridge);
            }
            // A bridge that declines must not cost the framework a tree: without an answer the
            // adapter stays inactive and activation does not run.
            EXPECT_EQ(adapter->active(), bridge != 0);
            EXPECT_EQ(requests.activations, bridge != 0 ? 1 : 0);
            EXPECT_EQ(adapter->get_object(0, OBJID_WINDOW), std::nullopt) << "the window's frame is the system's";
            opened->reset();
            ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
            // The release is due only where the bridge had been given the provider, and it has to
            // come exactly once.
            EXPECT_EQ(listening.s.bridge_released, bridge != 0 ? 1 : 0);
        });
    }
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

// The lists and the pane of lists_tree, and a terminal's screen of two lines below them,
// the focus in it.
AccessTreeUpdate patterns_tree(bool second_chosen = true, std::string last_line = "$ ") {
    AccessTreeUpdate update = lists_tree(second_chosen);
    // The terminal goes behind the lists, as the last child of the window, and its node as index
    // 8. The indexes of the nodes from lists_tree stay valid for tests that change them.
    update.nodes.front().children.push_back(AccessNodeId{20});
    // Two lines share 20 pixels, so a point 285 pixels down falls in the first line.
    update.nodes.push_back(node(20, AccessRole::document, "Terminal", {{0, 280}, {400, 20}}));
    update.nodes.back().read_only = true;
    update.nodes.back().lines = {"$ ls", std::move(last_line)};
    update.nodes.back().cursor_line = 1;
    update.nodes.back().shown = update.nodes.back().bounds;
    update.focus = AccessNodeId{20};
    return update;
}

// A window whose tree is patterns_tree, and a client that does not listen for events, long
// after it last asked for the window's element: from here on only what the client holds
// keeps the tree built.
struct QuietClient {
    PlatformWindow& window;
    HWND hwnd;
    // Declared before the members that follow, so the entry points are replaced before the
    // constructor's body starts the adapter, and they are put back only after the share of the
    // adapter below is gone.
    Listening listening{false};
    Requests requests;
    int deactivations = 0;
    std::shared_ptr<UiaAdapter> adapter;
    // The clock handed to the adapter reads this member through this, so the object must not be
    // copied or moved once made.
    std::chrono::steady_clock::time_point now{};

    explicit QuietClient(PlatformWindow& w) : window(w), hwnd(hwnd_of(w)) {
        AccessibilityHandlers h = handlers(requests);
        h.activation = [] { return patterns_tree(); };
        h.deactivation = [this] { ++deactivations; };
        window.init_accessibility(std::move(h));
        adapter = window_core(hwnd)->accessibility;
        // Set before the request below, so that the time of that request is taken from this clock
        // too.
        adapter->set_clock([this] { return now; }, std::chrono::milliseconds(5000));
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        now += std::chrono::seconds(60);
    }
    // The element at the end of the path of names from the window's, or null.
    IRawElementProviderSimple* element(std::initializer_list<const char*> path) const {
        // Walks down one name at a time and releases each element it leaves, so only the last
        // reference reaches the caller. A name that is not found makes the rest of the path null,
        // and an empty path gives the window's element.
        IRawElementProviderSimple* at = adapter->root_provider();
        for (const char* name : path) {
            IRawElementProviderSimple* next = at ? child_named(at, name) : nullptr;
            if (at) at->Release();
            at = next;
        }
        return at;
    }
};

// The element's pattern as the interface it is asked through, or null.
template <class I>
I* pattern_as(IRawElementProviderSimple* element, PATTERNID pattern) {
    // Goes through GetPatternProvider as a client would, then trades the IUnknown it gets for I.
    // The caller owns what comes back; a null element is accepted and gives null.
    IUnknown* out = nullptr;
    if (!element || FAILED(element->GetPatternProvider(pattern, &out)) || !out) return nullptr;
    I* wanted = query<I>(out);
    out->Release();
    return wanted;
}

// Every element from the root down, depth first, each a reference of its own.
std::vector<IRawElementProviderSimple*> every_element(IRawElementProviderSimple* root) {
    std::vector<IRawElementProviderSimple*> out;
    // The walk puts the root into its result like the other elements, so it needs a reference of
    // its own beside the caller's.
    root->AddRef();
    std::vector<IRawElementProviderSimple*> todo{root};
    while (!todo.empty()) {
        IRawElementProviderSimple* at = todo.back();
        todo.pop_back();
        out.push_back(at);
        // Each child's reference moves into the list of work still to do and from there into the
        // result. None is released here, so the caller has to release every entry.
        for (IRawElementProviderSimple* child = simple_of(navigate(at, NavigateDirection_FirstChild)); child;
             child = simple_of(navigate(child, NavigateDirection_NextSibling)))
            todo.push_back(child);
    }
    return out;
}

void release_all(std::initializer_list<IUnknown*> objects) {
    // Null entries are skipped, so the results of queries that may fail can be passed straight in.
    for (IUnknown* p : objects)
        if (p) p->Release();
}

}  // namespace

// Whatever a client asks, every reference it is handed is its to give back, and once it
// has given all back nothing of the adapter's holds on: the tree stops being built. (A
// reference the adapter kept by mistake would keep the window's tree built for good.)
TEST(WindowsAccessibility, EveryReferenceAClientIsHandedIsItsToGiveBack) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        QuietClient client(window);
        {
            IRawElementProviderSimple* root = client.adapter->root_provider();
            ASSERT_NE(root, nullptr);
            std::vector<IRawElementProviderSimple*> all = every_element(root);
            // The window, the tab list with two tabs, the pane with two rows, the group and the
            // terminal: 1 + 3 + 3 + 1 + 1 = 9.
            ASSERT_EQ(all.size(), 9u);
            for (IRawElementProviderSimple* element : all) {
                for (NavigateDirection direction :
                     {NavigateDirection_Parent, NavigateDirection_NextSibling, NavigateDirection_PreviousSibling,
                      NavigateDirection_FirstChild, NavigateDirection_LastChild})
                    if (IRawElementProviderFragment* to = navigate(element, direction)) to->Release();
                // Every pattern is asked of every element, fitting or not. Where an element lacks
                // it the result is null and the release does nothing.
                for (PATTERNID pattern :
                     {uia::invoke_pattern, uia::selection_pattern, uia::value_pattern, uia::scroll_pattern,
                      uia::expand_collapse_pattern, uia::selection_item_pattern, uia::text_pattern,
                      uia::toggle_pattern, uia::scroll_item_pattern})
                    release_all({pattern_as<IUnknown>(element, pattern)});
                // The same objects reached by QueryInterface, which is a separate path on which a
                // reference could be lost.
                release_all({query<uia::ISelectionProvider>(element), query<uia::IScrollProvider>(element),
                             query<uia::ISelectionItemProvider>(element), query<uia::ITextProvider>(element)});
                auto* fragment = query<IRawElementProviderFragment>(element);
                IRawElementProviderFragmentRoot* top = nullptr;
                if (fragment) (void)fragment->get_FragmentRoot(&top);
                release_all({top, fragment});
                for (PROPERTYID property : {uia::name_property, uia::bounding_rectangle_property,
                                            uia::is_offscreen_property, uia::control_type_property}) {
                    VARIANT v;
                    VariantInit(&v);
                    (void)element->GetPropertyValue(property, &v);
                    VariantClear(&v);
                }
            }
            // The lists: the chosen tab from its list, the list from the tab.
            IRawElementProviderSimple* tabs = child_named(root, "Tabs");
            IRawElementProviderSimple* two = tabs ? child_named(tabs, "Two") : nullptr;
            IRawElementProviderSimple* page = child_named(root, "Page");
            IRawElementProviderSimple* terminal = child_named(root, "Terminal");
            ASSERT_TRUE(tabs && two && page && terminal);
            auto* selection = pattern_as<uia::ISelectionProvider>(tabs, uia::selection_pattern);
            ASSERT_NE(selection, nullptr);
            SAFEARRAY* chosen = nullptr;
            ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
            EXPECT_EQ(vela::testing::element_names(chosen), std::vector<std::string>{"Two"});
            auto* item = query<uia::ISelectionItemProvider>(two);
            IRawElementProviderSimple* container = nullptr;
            ASSERT_EQ(item->get_SelectionContainer(&container), S_OK);
            EXPECT_EQ(container, tabs);
            // The window's element: the focus, and what is at a point.
            auto* top = query<IRawElementProviderFragmentRoot>(root);
            IRawElementProviderFragment* focus = nullptr;
            IRawElementProviderFragment* at_point = nullptr;
            POINT origin{0, 0};
            ClientToScreen(client.hwnd, &origin);
            // Both calls hand out fragments with references of their own: the focus is in the
            // terminal, and the point lies over the second tab.
            ASSERT_EQ(top->GetFocus(&focus), S_OK);
            ASSERT_EQ(top->ElementProviderFromPoint(origin.x + 150.0, origin.y + 20.0, &at_point), S_OK);
            EXPECT_TRUE(focus && at_point);
            // The terminal's text: ranges, and the element a range lies in.
            auto* text = pattern_as<uia::ITextProvider>(terminal, uia::text_pattern);
            ASSERT_NE(text, nullptr);
            uia::ITextRangeProvider* whole = nullptr;
            uia::ITextRangeProvider* copy = nullptr;
            uia::ITextRangeProvider* found = nullptr;
            uia::ITextRangeProvider* at = nullptr;
            ASSERT_EQ(text->get_DocumentRange(&whole), S_OK);
            ASSERT_EQ(whole->Clone(&copy), S_OK);
            BSTR needle = SysAllocString(L"ls");
            ASSERT_EQ(whole->FindText(needle, FALSE, FALSE, &found), S_OK);
            SysFreeString(needle);
            ASSERT_EQ(text->RangeFromPoint(uia::ScreenPoint{origin.x + 5.0, origin.y + 285.0}, &at), S_OK);
            EXPECT_TRUE(found && at);
            IRawElementProviderSimple* enclosing = nullptr;
            ASSERT_EQ(whole->GetEnclosingElement(&enclosing), S_OK);
            EXPECT_EQ(enclosing, terminal);
            SAFEARRAY* array = nullptr;
            // The two methods share one signature, so a pointer to member covers both. Each range
            // in the returned arrays is released separately.
            for (auto ask : {&uia::ITextProvider::GetSelection, &uia::ITextProvider::GetVisibleRanges}) {
                ASSERT_EQ((text->*ask)(&array), S_OK);
                for (auto* range : ranges_of(array))
                    release_all({range});
            }
            // The answer to GetChildren is an array too, and destroying it gives back what it may
            // hold.
            ASSERT_EQ(whole->GetChildren(&array), S_OK);
            SafeArrayDestroy(array);
            // Actions on the UI thread: an invocation, heard once it ran, and a scroll.
            client.listening.s.listening = true;
            auto* invoke = query<uia::IInvokeProvider>(two);
            ASSERT_EQ(invoke->Invoke(), S_OK);
            auto* scroll = pattern_as<uia::IScrollProvider>(page, uia::scroll_pattern);
            ASSERT_NE(scroll, nullptr);
            ASSERT_EQ(scroll->SetScrollPercent(uia::no_scroll, 10), S_OK);
            // Both requests must have run before anything is counted; one still in the queue could
            // hold on to its element.
            ASSERT_TRUE(pump_until([&] { return client.requests.seen.size() == 2; }));
            EXPECT_EQ(client.listening.take(), std::vector<std::string>{"invoked Two"});
            client.listening.s.listening = false;

            release_all({selection, item, container, top, focus, at_point, text, whole, copy, found, at, enclosing,
                         invoke, scroll, terminal, page, two, tabs, root});
            // These are the walk's own references, separate from those of the elements found by
            // name above.
            for (IRawElementProviderSimple* element : all)
                element->Release();
        }
        // The client's clock is already past the quiet time and nothing listens. This update
        // therefore ends the building unless a reference is still out.
        window.update_accessibility_tree(patterns_tree());
        EXPECT_FALSE(client.adapter->active()) << "the adapter holds on to what it handed out";
        EXPECT_EQ(client.deactivations, 1);
    });
}

// A client that holds no element, only what it took of one (a list's Selection pattern,
// a range of a terminal's text), reads the window as it is now: the tree stays built while
// it holds them, and stops once it lets go.
TEST(WindowsAccessibility, AClientHoldingOnlyAPatternOrATextRangeReadsTheWindowAsItIsNow) {
    for (const bool selection_held : {true, false}) {
        SCOPED_TRACE(selection_held ? "a list's Selection pattern" : "a range of a terminal's text");
        with_window([&](WindowsPlatform&, PlatformWindow& window) {
            QuietClient client(window);
            // Just one of the two is set in each round; read() tells the rounds apart by which one
            // is null.
            uia::ISelectionProvider* selection = nullptr;
            uia::ITextRangeProvider* range = nullptr;
            if (selection_held) {
                IRawElementProviderSimple* tabs = client.element({"Tabs"});
                selection = pattern_as<uia::ISelectionProvider>(tabs, uia::selection_pattern);
                // The element goes before anything is read, so from here on the pattern alone ties
                // the client to the tree.
                release_all({tabs});
                ASSERT_NE(selection, nullptr);
            } else {
                IRawElementProviderSimple* terminal = client.element({"Terminal"});
                auto* text = pattern_as<uia::ITextProvider>(terminal, uia::text_pattern);
                release_all({terminal});
                ASSERT_NE(text, nullptr);
                ASSERT_EQ(text->get_DocumentRange(&range), S_OK);
                // The text pattern is let go as well, so the range is the only thing still held.
                text->Release();
            }
            auto read = [&] {
                if (!selection) return text_of(range);
                SAFEARRAY* chosen = nullptr;
                if (FAILED(selection->GetSelection(&chosen))) return std::string("<failed>");
                auto names = vela::testing::element_names(chosen);
                return names.empty() ? std::string("<none>") : names.front();
            };
            // (The range keeps its offsets: it reads the same stretch of the new text.)
            window.update_accessibility_tree(patterns_tree(false, "# make"));
            EXPECT_TRUE(client.adapter->active());
            // The range was taken over "$ ls", a line feed and "$ ", which is offsets 0 to 7. In
            // the new text these cover the first line and "# ", so the rest of "# make" stays
            // outside.
            EXPECT_EQ(read(), selection_held ? "One" : "$ ls|# ");
            window.update_accessibility_tree(patterns_tree(true, "% make test"));
            EXPECT_EQ(read(), selection_held ? "Two" : "$ ls|% ") << "what the client polls went stale";

            // The one that was not used in this round is null and is skipped.
            release_all({selection, range});
            window.update_accessibility_tree(patterns_tree());
            EXPECT_FALSE(client.adapter->active());
            EXPECT_EQ(client.deactivations, 1);
        });
    }
}

// Every scroll amount a client can ask moves a pane its own way; a pane whose content
// fits does not scroll: it says so, and a step is refused.
TEST(WindowsAccessibility, EveryScrollAmountMovesAPaneItsWayAndAPaneThatFitsDoesNotScroll) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        QuietClient client(window);
        client.listening.s.listening = true;
        IRawElementProviderSimple* page = client.element({"Page"});
        auto* scroll = query<uia::IScrollProvider>(page);
        ASSERT_NE(scroll, nullptr);
        using Kind = AccessScrollStep::Kind;
        struct Row {
            int vertical;
            Kind kind;
        };
        const Row rows[] = {{uia::small_increment, Kind::forward_line},
                            {uia::large_increment, Kind::forward_page},
                            {uia::small_decrement, Kind::back_line},
                            {uia::large_decrement, Kind::back_page}};
        // Only the vertical amount varies. The checks below also make sure that the untouched axis
        // arrives as "none" each time.
        for (const Row& row : rows)
            EXPECT_EQ(scroll->Scroll(uia::no_amount, row.vertical), S_OK) << row.vertical;
        ASSERT_TRUE(pump_until([&] { return client.requests.seen.size() == std::size(rows); }));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            EXPECT_EQ(client.requests.seen[i].vertical.kind, rows[i].kind) << rows[i].vertical;
            EXPECT_EQ(client.requests.seen[i].horizontal.kind, Kind::none) << rows[i].vertical;
        }

        AccessTreeUpdate fits = patterns_tree();
        ASSERT_EQ(fits.nodes[4].id, AccessNodeId{50});
        // The content is 150 high in a view of 200, while the flag for scrolling down stays set.
        // It is the sizes that make the pane unscrollable, not the flag.
        fits.nodes[4].scroll = AccessScroll{{0, 0}, {400, 150}, {400, 200}, false, true};
        window.update_accessibility_tree(fits);
        double value = 0;
        BOOL flag = TRUE;
        EXPECT_EQ(scroll->get_VerticalScrollPercent(&value), S_OK);
        EXPECT_EQ(value, uia::no_scroll);
        EXPECT_EQ(scroll->get_VerticalViewSize(&value), S_OK);
        // The view is capped at the whole content: 200 of 150 would otherwise come to 133 percent.
        EXPECT_EQ(value, 100);
        EXPECT_EQ(scroll->get_VerticallyScrollable(&flag), S_OK);
        EXPECT_FALSE(flag);
        EXPECT_EQ(scroll->Scroll(uia::no_amount, uia::small_increment), uia::invalid_operation);
        EXPECT_EQ(scroll->SetScrollPercent(uia::no_scroll, 50), uia::invalid_operation);
        const std::size_t asked = client.requests.seen.size();
        // With neither axis asked the call is accepted even for a pane that cannot scroll, and it
        // still reaches the framework as one request, which the pump waits for.
        EXPECT_EQ(scroll->SetScrollPercent(uia::no_scroll, uia::no_scroll), S_OK) << "nothing asked is no fault";
        ASSERT_TRUE(pump_until([&] { return client.requests.seen.size() == asked + 1; }));
        release_all({scroll, page});
    });
}

// What each property answers, in the type its identifier calls for: the flags a reader
// filters its views with, off screen, and no answer for what the tree has nothing of.
TEST(WindowsAccessibility, EachPropertyAnswersInTheTypeItsIdentifierCallsFor) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        QuietClient client(window);
        IRawElementProviderSimple* hidden = client.element({"Page", "Hidden row"});
        ASSERT_NE(hidden, nullptr);
        struct Row {
            // The type is checked for each row, the value only where the answer is a boolean. In
            // the rows that expect VT_EMPTY the last column has no effect.
            const char* what;
            PROPERTYID property;
            VARTYPE type;
            bool value;
        };
        // The identifiers as the SDK numbers them.
        const Row rows[] = {
            {"IsControlElement", 30016, VT_BOOL, true},
            {"IsContentElement", 30017, VT_BOOL, true},
            {"LabeledBy (nothing labels it)", 30018, VT_EMPTY, false},
            {"IsPassword", 30019, VT_EMPTY, false},
            {"IsOffscreen", 30022, VT_BOOL, true},
            {"IsEnabled", 30010, VT_BOOL, true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            VARIANT v;
            VariantInit(&v);
            // A property the tree knows nothing of still succeeds, with an empty variant, which
            // leaves the answer to others.
            ASSERT_EQ(hidden->GetPropertyValue(row.property, &v), S_OK);
            EXPECT_EQ(v.vt, row.type);
            if (v.vt == VT_BOOL) {
                EXPECT_EQ(v.boolVal != VARIANT_FALSE, row.value);
            }
            VariantClear(&v);
        }
        hidden->Release();
    });
}

}  // namespace uia_adapter_test

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

// A row of options (a button that says whether it is the chosen one) is heard as radio
// buttons, checked or not; a plain button, a switch and a tab stay what they are.
TEST(WindowsAccessibility, AnOptionOfARowIsARadioButtonAndTheRowSaysWhichIsChosen) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        Listening listening(false);
        Requests requests;
        AccessibilityHandlers h = handlers(requests);
        h.activation = [] {
            AccessTreeUpdate update;
            update.nodes.push_back(node(1, AccessRole::window, "Options", {{0, 0}, {400, 300}}, {10, 20, 30, 40}));
            update.nodes.push_back(node(10, AccessRole::group, "Cleanup", {{0, 0}, {400, 30}}, {11, 12}));
            for (auto [id, name, chosen] : {std::tuple{11, "Raw", true}, std::tuple{12, "Lite", false}}) {
                update.nodes.push_back(node(id, AccessRole::button, name, {{id == 11 ? 0.0f : 100.0f, 0}, {100, 30}}));
                // Setting the chosen flag, to true or to false, is what makes a button an option.
                // "Save" below leaves it unset and stays a plain button, so "not chosen" and
                // "cannot be chosen" are different states.
                update.nodes.back().selected = chosen;
                update.nodes.back().actions.add(AccessAction::invoke);
            }
            update.nodes.push_back(node(20, AccessRole::button, "Save", {{0, 40}, {100, 30}}));
            update.nodes.back().actions.add(AccessAction::invoke);
            update.nodes.push_back(node(30, AccessRole::switch_, "Sounds", {{0, 80}, {100, 30}}));
            // The switch has a toggle state and no chosen flag, and the table below expects it to
            // be reported as a button.
            update.nodes.back().toggle = ToggleState::on;
            update.nodes.push_back(node(40, AccessRole::tab, "Tabs", {{0, 120}, {400, 30}}, {41}));
            update.nodes.push_back(node(41, AccessRole::tab_item, "One", {{0, 120}, {100, 30}}));
            update.nodes.back().selected = true;
            // Everything is wholly visible here, so no answer depends on clipping.
            for (auto& n : update.nodes)
                n.shown = n.bounds;
            return update;
        };
        window.init_accessibility(std::move(h));
        (void)SendMessageW(hwnd_of(window), WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        std::shared_ptr<UiaAdapter> adapter = window_core(hwnd_of(window))->accessibility;
        IRawElementProviderSimple* root = adapter->root_provider();
        ASSERT_NE(root, nullptr);
        IRawElementProviderSimple* row = child_named(root, "Cleanup");
        IRawElementProviderSimple* tabs = child_named(root, "Tabs");
        ASSERT_NE(row, nullptr);
        ASSERT_NE(tabs, nullptr);
        struct Case {
            IRawElementProviderSimple* parent;
            const char* name;
            long type;
            // Empty means that the element must not offer the SelectionItem pattern at all; true
            // or false is the state it has to report if it does.
            std::optional<bool> chosen;
        };
        const Case cases[] = {
            {row, "Raw", uia::radio_button_control, true},     {row, "Lite", uia::radio_button_control, false},
            {root, "Save", uia::button_control, std::nullopt}, {root, "Sounds", uia::button_control, std::nullopt},
            {tabs, "One", uia::tab_item_control, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            IRawElementProviderSimple* element = child_named(c.parent, c.name);
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(long_property(element, uia::control_type_property), c.type);
            auto* item = pattern_as<uia::ISelectionItemProvider>(element, uia::selection_item_pattern);
            EXPECT_EQ(item != nullptr, c.chosen.has_value());
            if (item) {
                BOOL selected = FALSE;
                EXPECT_EQ(item->get_IsSelected(&selected), S_OK);
                EXPECT_EQ(selected != FALSE, *c.chosen);
                item->Release();
            }
            element->Release();
        }
        // The row has the same role as the group in the earlier list test that offers no
        // Selection. The difference is its children, which say whether they are chosen.
        auto* selection = pattern_as<uia::ISelectionProvider>(row, uia::selection_pattern);
        ASSERT_NE(selection, nullptr);
        SAFEARRAY* chosen = nullptr;
        ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
        EXPECT_EQ(vela::testing::element_names(chosen), std::vector<std::string>{"Raw"});
        // The window goes: the row's pattern a client still holds answers "not available".
        adapter->disconnect();
        BOOL flag = FALSE;
        EXPECT_EQ(selection->get_CanSelectMultiple(&flag), uia::element_not_available);
        EXPECT_EQ(selection->GetSelection(&chosen), uia::element_not_available);
        release_all({selection, row, tabs, root});
    });
}

}  // namespace uia_adapter_test

// The UI Automation adapter under Wine: a real window of this layer hands out its tree's
// provider on WM_GETOBJECT, and the providers answer through their COM interfaces, from
// other threads too; actions reach the framework on the UI thread; a window that goes
// leaves its providers answering "not available".

#include "../../src/win/uia_adapter.h"
#include "../../src/win/uia_api.h"
#include "vela/core/accessibility.h"
#include "vela/windows/windows_window.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <string>
#include <thread>
#include <vector>

namespace uia_adapter_test {

using namespace vela;
using namespace vela::test_support;

namespace {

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

struct Requests {
    std::vector<AccessActionRequest> seen;
    std::vector<DWORD> threads;
    int activations = 0;
};

AccessibilityHandlers handlers(Requests& requests) {
    AccessibilityHandlers h;
    h.activation = [&requests] {
        ++requests.activations;
        return sample_tree();
    };
    h.action = [&requests](AccessActionRequest request) {
        requests.seen.push_back(std::move(request));
        requests.threads.push_back(GetCurrentThreadId());
    };
    h.deactivation = [] {};
    return h;
}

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

long long_property(IRawElementProviderSimple* p, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(p->GetPropertyValue(id, &v))) return -1;
    long out = v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : -2;
    VariantClear(&v);
    return out;
}

IRawElementProviderSimple* simple_of(IRawElementProviderFragment* f) {
    IRawElementProviderSimple* s = f ? query<IRawElementProviderSimple>(f) : nullptr;
    if (f) f->Release();
    return s;
}

IRawElementProviderFragment* navigate(IRawElementProviderSimple* from, NavigateDirection direction) {
    auto* fragment = query<IRawElementProviderFragment>(from);
    if (!fragment) return nullptr;
    IRawElementProviderFragment* out = nullptr;
    fragment->Navigate(direction, &out);
    fragment->Release();
    return out;
}

}  // namespace

TEST(WindowsAccessibility, TheTreeAnswersThroughItsInterfacesAndActionsRunOnTheUIThread) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        Requests requests;
        // An update before the handlers is dropped.
        window.update_accessibility_tree(sample_tree());
        window.init_accessibility(handlers(requests));
        auto core = window_core(hwnd);
        ASSERT_TRUE(core && core->accessibility);
        EXPECT_FALSE(core->accessibility->active()) << "nothing is built before a client asks";

        LRESULT answer = SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(uia::root_object_id));
        EXPECT_EQ(requests.activations, 1);
        if (uia::api().usable()) {
            EXPECT_NE(answer, 0) << "WM_GETOBJECT handed out no provider";
        }
        // Other object ids are the system's.
        (void)SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        EXPECT_EQ(requests.activations, 1);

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
        EXPECT_EQ(query<IRawElementProviderFragmentRoot>(save), nullptr)
            << "only the window's element is a root";
        // Bounds: window pixels from the client area, on the screen.
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        auto* save_fragment = query<IRawElementProviderFragment>(save);
        UiaRect rect{};
        ASSERT_EQ(save_fragment->get_BoundingRectangle(&rect), S_OK);
        EXPECT_EQ(rect.left, origin.x + 10);
        EXPECT_EQ(rect.top, origin.y + 10);
        EXPECT_EQ(rect.width, 50);
        EXPECT_EQ(rect.height, 20);
        VARIANT bounds;
        VariantInit(&bounds);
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
        EXPECT_EQ(simple_of(navigate(language, NavigateDirection_NextSibling)), nullptr);
        for (const Row& row : {Row{save, true, false, false}, Row{sound, false, true, false},
                               Row{language, false, false, true}}) {
            SCOPED_TRACE(name_of(row.element));
            for (auto [has, pattern] :
                 {std::pair{row.invoke, uia::invoke_pattern}, std::pair{row.toggle, uia::toggle_pattern},
                  std::pair{row.value, uia::value_pattern}}) {
                IUnknown* provider = nullptr;
                EXPECT_EQ(row.element->GetPatternProvider(pattern, &provider), S_OK);
                EXPECT_EQ(provider != nullptr, has) << pattern;
                if (provider) provider->Release();
            }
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
        int state = -1;
        EXPECT_EQ(toggle->get_ToggleState(&state), S_OK);
        EXPECT_EQ(state, uia::toggle_on);
        toggle->Release();

        // The focus: the edit, while the window has the keyboard focus.
        core->accessibility->set_window_focused(true);
        EXPECT_EQ(long_property(language, uia::has_keyboard_focus_property), 1);
        EXPECT_EQ(long_property(save, uia::has_keyboard_focus_property), 0);
        IRawElementProviderFragment* focused = nullptr;
        ASSERT_EQ(fragment_root->GetFocus(&focused), S_OK);
        IRawElementProviderSimple* focused_simple = simple_of(focused);
        EXPECT_EQ(focused_simple, language) << "a node keeps its provider";
        if (focused_simple) focused_simple->Release();
        // Parent of a child is the window's element, the same object.
        IRawElementProviderSimple* parent = simple_of(navigate(language, NavigateDirection_Parent));
        EXPECT_EQ(parent, root);
        if (parent) parent->Release();

        // Invoke and SetValue from a client's thread run on the UI thread.
        const DWORD ui_thread = GetCurrentThreadId();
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
        client.join();
        EXPECT_TRUE(requests.seen.empty()) << "an action ran on the client's thread";
        ASSERT_TRUE(pump_until([&] { return requests.seen.size() == 2; }));
        EXPECT_EQ(requests.seen[0].target, AccessNodeId{10});
        EXPECT_EQ(requests.seen[0].action, AccessAction::invoke);
        EXPECT_EQ(requests.seen[1].action, AccessAction::set_value);
        EXPECT_EQ(requests.seen[1].value, "de");
        for (DWORD thread : requests.threads)
            EXPECT_EQ(thread, ui_thread);

        // An update reaches the providers that are out.
        AccessTreeUpdate renamed;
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

        opened->reset();
        ASSERT_TRUE(pump_until([&] { return !IsWindow(hwnd); }));
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(save->GetPropertyValue(uia::name_property, &v), uia::element_not_available);
        IRawElementProviderFragment* next = nullptr;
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
        EXPECT_TRUE(requests.seen.empty());
    });
}

}  // namespace uia_adapter_test

/*
 * Supplies the binary contract between the adapter's providers and the system's UI Automation
 * core: numeric identifiers, COM interfaces and a table of entry points. A client asks for a
 * property or pattern by number, the provider answers with a variant or one of the pattern
 * interfaces, and changes go out through the raise functions of the table that api() returns. The
 * interfaces are called through their vtables from outside the program, so method order, parameter
 * sizes and interface identifiers must stay exactly as they are. Entry points may be null, so
 * callers test them, or usable() and listening(), before calling.
 */
#pragma once
// What the UI Automation adapter needs of UIAutomationCore.dll and of the SDK's provider
// interfaces. MinGW-w64 ships the four element-provider interfaces but neither an import
// library for the DLL nor the control-pattern interfaces: the entry points are loaded from
// the system folder at run time, and the pattern interfaces are declared here with the
// identifiers and method order of the SDK.

#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

// The SDK's uiautomationcoreapi.h as MinGW-w64 ships it does not compile as C++ (a
// parameter is named `new`): what the adapter needs of it is here.

namespace vela::uia {

// Compared with the object id in the lParam of WM_GETOBJECT. The id is a 32-bit signed value, so
// lParam has to be narrowed to 32 bits before the comparison on 64-bit systems.
inline constexpr long root_object_id = -25;
// Goes first in a runtime id array. The system replaces it with the host window's own part, so the
// numbers after it need to be unique only within the window.
inline constexpr int append_runtime_id = 3;
// The casts are needed because these codes have the top bit set and do not fit a signed 32-bit
// value as written. That same bit is what makes FAILED() true for them.
inline constexpr HRESULT element_not_enabled = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);

// --- Identifiers (the SDK's values) ---

inline constexpr PROPERTYID bounding_rectangle_property = 30001;
inline constexpr PROPERTYID process_id_property = 30002;
// Its value is one of the control constants further down, as a 32-bit integer variant.
inline constexpr PROPERTYID control_type_property = 30003;
inline constexpr PROPERTYID name_property = 30005;
inline constexpr PROPERTYID has_keyboard_focus_property = 30008;
inline constexpr PROPERTYID is_keyboard_focusable_property = 30009;
inline constexpr PROPERTYID is_enabled_property = 30010;
inline constexpr PROPERTYID automation_id_property = 30011;
inline constexpr PROPERTYID help_text_property = 30013;
// This and the next property decide whether the element shows in the control view and the content
// view, the filtered trees that clients usually walk.
inline constexpr PROPERTYID is_control_element_property = 30016;
inline constexpr PROPERTYID is_content_element_property = 30017;
inline constexpr PROPERTYID is_offscreen_property = 30022;
inline constexpr PROPERTYID framework_id_property = 30024;
// From here on, most of the properties mirror a pattern's getter, so the value raised in a change
// event and the one the pattern interface returns have to agree.
inline constexpr PROPERTYID value_property = 30045;
inline constexpr PROPERTYID value_is_read_only_property = 30046;
// The list is grouped by pattern and not sorted by number: 30070 stands before 30053. Look for an
// existing entry by value before adding one.
inline constexpr PROPERTYID expand_collapse_state_property = 30070;
inline constexpr PROPERTYID horizontal_scroll_percent_property = 30053;
inline constexpr PROPERTYID horizontal_view_size_property = 30054;
inline constexpr PROPERTYID vertical_scroll_percent_property = 30055;
inline constexpr PROPERTYID vertical_view_size_property = 30056;
inline constexpr PROPERTYID horizontally_scrollable_property = 30057;
inline constexpr PROPERTYID vertically_scrollable_property = 30058;
inline constexpr PROPERTYID selection_selection_property = 30059;
inline constexpr PROPERTYID selection_can_select_multiple_property = 30060;
inline constexpr PROPERTYID selection_is_selection_required_property = 30061;
inline constexpr PROPERTYID selection_item_is_selected_property = 30079;
inline constexpr PROPERTYID toggle_state_property = 30086;
// Holds a LiveSettingValue; live_region_changed_event below is the event that goes with it.
inline constexpr PROPERTYID live_setting_property = 30135;

// Goes out through its own entry point, raise_structure_changed_event, which also carries the kind
// of change and a runtime id.
inline constexpr EVENTID structure_changed_event = 20002;
inline constexpr EVENTID focus_changed_event = 20005;
inline constexpr EVENTID invoked_event = 20009;
inline constexpr EVENTID element_selected_event = 20012;
inline constexpr EVENTID text_selection_changed_event = 20014;
inline constexpr EVENTID text_changed_event = 20015;
inline constexpr EVENTID live_region_changed_event = 20024;

// What a client passes to ask an element for a pattern. Each of these has a provider interface
// below; ITextRangeProvider has no number here because ranges are reached through ITextProvider.
inline constexpr PATTERNID invoke_pattern = 10000;
inline constexpr PATTERNID selection_pattern = 10001;
inline constexpr PATTERNID value_pattern = 10002;
inline constexpr PATTERNID scroll_pattern = 10004;
inline constexpr PATTERNID expand_collapse_pattern = 10005;
inline constexpr PATTERNID selection_item_pattern = 10010;
inline constexpr PATTERNID text_pattern = 10014;
inline constexpr PATTERNID toggle_pattern = 10015;
inline constexpr PATTERNID scroll_item_pattern = 10017;

// Text attributes have a number range of their own and are asked of a text range, through
// GetAttributeValue or FindAttribute, not of an element.
inline constexpr TEXTATTRIBUTEID is_read_only_attribute = 40015;

// Control types travel as VT_I4 variants, which is why they are long and not an enum of some other
// size.
inline constexpr long button_control = 50000;
inline constexpr long check_box_control = 50002;
inline constexpr long edit_control = 50004;
inline constexpr long list_item_control = 50007;
inline constexpr long list_control = 50008;
inline constexpr long menu_control = 50009;
inline constexpr long menu_item_control = 50011;
inline constexpr long radio_button_control = 50013;
inline constexpr long scroll_bar_control = 50014;
inline constexpr long tab_control = 50018;
inline constexpr long tab_item_control = 50019;
inline constexpr long text_control = 50020;
inline constexpr long group_control = 50026;
inline constexpr long document_control = 50030;
inline constexpr long window_control = 50032;
inline constexpr long pane_control = 50033;

// ScrollAmount, and the percentage of an axis that does not scroll.
enum ScrollAmountValue : int {
    // The amounts are not signed steps: an axis that should stay still takes 2. Passing 0 for it
    // would ask for a large step back.
    large_decrement = 0,
    small_decrement = 1,
    no_amount = 2,
    large_increment = 3,
    small_increment = 4
};
// Lies outside the 0 to 100 range of real percentages. SetScrollPercent takes it as well, for an
// axis the caller wants left where it is.
inline constexpr double no_scroll = -1;
// ToggleState and ExpandCollapseState.
enum ToggleStateValue : int { toggle_off = 0, toggle_on = 1, toggle_indeterminate = 2 };
// leaf_node is for an element with nothing to expand, which is a different answer from collapsed.
enum ExpandCollapseValue : int { collapsed = 0, expanded = 1, partially_expanded = 2, leaf_node = 3 };
// TextUnit, TextPatternRangeEndpoint and SupportedTextSelection.
enum TextUnitValue : int {
    // The units run from smallest to largest, and text_step() in uia_text.cpp switches on these
    // bare numbers: 1 and 2 become words, 3 and 4 lines, 5 and 6 the whole document. Changing a
    // value here means changing it there.
    unit_character = 0,
    unit_format = 1,
    unit_word = 2,
    unit_line = 3,
    unit_paragraph = 4,
    unit_page = 5,
    unit_document = 6
};
// Selects which end of a range the int endpoint parameters of ITextRangeProvider mean.
enum TextEndpointValue : int { endpoint_start = 0, endpoint_end = 1 };
enum SupportedTextSelectionValue : int { selection_none = 0, selection_single = 1, selection_multiple = 2 };
// NotificationKind and NotificationProcessing.
enum NotificationKindValue : int { notification_other = 4 };
// Zero is a real choice here, not an unset one: all notifications are to be spoken, and as soon as
// possible.
enum NotificationProcessingValue : int { processing_important_all = 0 };
// LiveSetting.
enum LiveSettingValue : int { live_off = 0, live_polite = 1, live_assertive = 2 };

// Passed by value across the COM boundary in RangeFromPoint, so it has to stay two doubles, x
// first, with nothing added.
struct ScreenPoint {
    double x;
    double y;
};

// --- The control-pattern interfaces (their identifiers follow the namespace) ---

struct IInvokeProvider : public IUnknown {
    // Takes the first vtable slot after IUnknown's three. In all of these interfaces the order of
    // declaration is the slot order, so a method inserted or moved makes clients call the wrong
    // one.
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

// The SDK's enum parameters are declared as int in these interfaces. Both are 32 bits wide, so the
// calls match, and the compiler does not check that a value belongs to the right enum.
struct IToggleProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) = 0;
};

// The text goes in as a plain wide string that the caller keeps, but comes out as a BSTR that the
// caller frees, so get_Value has to allocate with SysAllocString or its kin.
struct IValueProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
};

struct IExpandCollapseProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
    virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
    // Answers an ExpandCollapseValue.
    virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* state) = 0;
};

// The three actions differ in what happens to other items: Select leaves this one as the only
// selected item, while the other two change this item alone.
struct ISelectionItemProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* selected) = 0;
    // A provider handed out through a pointer like this carries a reference that the caller
    // releases, so it needs an AddRef first.
    virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** container) = 0;
};

// The selection comes back as a SAFEARRAY of VT_UNKNOWN elements, which the caller destroys; the
// array holds a reference to each provider in it.
struct ISelectionProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** selection) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* multiple) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* required) = 0;
};

// Two ways to scroll: Scroll takes a ScrollAmountValue for each axis, SetScrollPercent a position
// from 0 to 100 or no_scroll. The horizontal axis comes first in both.
struct IScrollProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Scroll(int horizontal, int vertical) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScrollPercent(double horizontal, double vertical) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HorizontalScrollPercent(double* percent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticalScrollPercent(double* percent) = 0;
    // The view size is the visible share of the content in percent: a view of 50 rows over 200
    // rows is 25, and content that fits entirely is 100.
    virtual HRESULT STDMETHODCALLTYPE get_HorizontalViewSize(double* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticalViewSize(double* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HorizontallyScrollable(BOOL* scrollable) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VerticallyScrollable(BOOL* scrollable) = 0;
};

struct IScrollItemProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView() = 0;
};

// A range is an object that the client holds and moves, so its offsets can outlive the text they
// were taken from. DocumentText::clamp() brings such offsets back within the current text.
struct ITextRangeProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* same) = 0;
    // The order is negative, zero or positive as this range's endpoint lies before, at or after
    // the target's. The two endpoints are chosen separately, so a start can be compared with an
    // end.
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* target,
                                                       int target_endpoint, int* order) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID attribute, VARIANT value, BOOL backward,
                                                    ITextRangeProvider** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                               ITextRangeProvider** found) = 0;
    // The answer may be a reserved object instead of a plain value; the one for an unsupported
    // attribute comes from get_reserved_not_supported_value.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* value) = 0;
    // A flat SAFEARRAY of doubles, four for each visible line of the range: left, top, width and
    // height. Two lines give eight doubles.
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** element) = 0;
    // A max_length of -1 asks for the whole text, so the value has to be checked before it is used
    // as a size.
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
    // The count is signed, and moved reports the units actually covered with the same sign, fewer
    // when the text ends first. DocumentText::move() and move_endpoint() answer in this form.
    virtual HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* target,
                                                          int target_endpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL align_to_top) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** children) = 0;
};

struct ITextProvider : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** ranges) = 0;
    // Text providers give out new ranges, not shared ones, because the client is free to move each
    // range it receives.
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child,
                                                     ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(ScreenPoint point, ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* selection) = 0;
};

// --- UIAutomationCore.dll, loaded from the system folder ---

struct Api {
    // Every pointer starts as null, so a default Api is the valid answer for a missing DLL. WINAPI
    // has to stay in the types: on 32-bit systems a different calling convention would corrupt the
    // stack.
    LRESULT(WINAPI* return_raw_element_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_provider_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    HRESULT(WINAPI* raise_automation_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    // The old value comes before the new one.
    HRESULT(WINAPI* raise_property_changed_event)
    (IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT) = nullptr;
    BOOL(WINAPI* clients_are_listening)() = nullptr;
    HRESULT(WINAPI* disconnect_provider)(IRawElementProviderSimple*) = nullptr;
    // The arguments after the provider are the kind of change, a runtime id and the number of ints
    // in that id.
    HRESULT(WINAPI* raise_structure_changed_event)(IRawElementProviderSimple*, int, int*, int) = nullptr;
    HRESULT(WINAPI* get_reserved_not_supported_value)(IUnknown**) = nullptr;
    // Newer systems only (not in every UIAutomationCore.dll): an announcement a reader speaks.
    HRESULT(WINAPI* raise_notification_event)(IRawElementProviderSimple*, int, int, BSTR, BSTR) = nullptr;

    // The provider can be handed out and events raised: the first two are there.
    bool usable() const { return return_raw_element_provider && host_provider_from_hwnd; }
    // A missing entry point counts as nobody listening, so events are skipped and not raised
    // blindly.
    bool listening() const { return clients_are_listening && clients_are_listening(); }
};

// The entry points, loaded once; an Api with no entry points where the DLL is missing.
const Api& api();
// Puts other entry points in the system's place (a test's), until called with null.
void use_api(const Api* replacement);

}  // namespace vela::uia

// Ties each interface to its identifier so that __uuidof works with MinGW. The macro specialises a
// global template, so it has to stand outside the namespace. A wrong digit still compiles, but a
// client's QueryInterface for the real identifier would no longer match.
__CRT_UUID_DECL(vela::uia::IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75,
                0x99, 0xa2)
__CRT_UUID_DECL(vela::uia::IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e,
                0x08, 0x92)
__CRT_UUID_DECL(vela::uia::IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb,
                0xf6, 0x4a)
__CRT_UUID_DECL(vela::uia::IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c, 0x32, 0xec, 0xb4, 0x5c,
                0x59, 0xad, 0x24)
__CRT_UUID_DECL(vela::uia::ISelectionItemProvider, 0x2acad808, 0xb2d4, 0x452d, 0xa4, 0x07, 0x91, 0xff, 0x1a,
                0xd1, 0x67, 0xb2)
__CRT_UUID_DECL(vela::uia::ISelectionProvider, 0xfb8b03af, 0x3bdf, 0x48d4, 0xbd, 0x36, 0x1a, 0x65, 0x79, 0x3b,
                0xe1, 0x68)
__CRT_UUID_DECL(vela::uia::IScrollProvider, 0xb38b8077, 0x1fc3, 0x42a5, 0x8c, 0xae, 0xd4, 0x0c, 0x22, 0x15, 0x05,
                0x5a)
__CRT_UUID_DECL(vela::uia::IScrollItemProvider, 0x2360c714, 0x4bf1, 0x4b26, 0xba, 0x65, 0x9b, 0x21, 0x31, 0x61,
                0x27, 0xeb)
__CRT_UUID_DECL(vela::uia::ITextRangeProvider, 0x5347ad7b, 0xc355, 0x46f8, 0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58,
                0x2f, 0x63)
__CRT_UUID_DECL(vela::uia::ITextProvider, 0x3589c92c, 0x63f3, 0x4367, 0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c,
                0xf2)

// Toast notifications shown, dismissed and activated through the system's WinRT
// interfaces.

#include "toast_notifications.h"

#include "com_ptr.h"
#include "wide_string.h"
#include "win_error.h"

#include <roapi.h>
#include <winstring.h>

#include <atomic>

namespace vela {

namespace {

// Slots of interfaces this module never calls keep the vtable's order.
#define VELA_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

// Builds toasts from a tree of elements and hands them to the system through WinRT interfaces
// declared here by hand. create_toast turns the tree into an XML document, makes a toast of it,
// tags it and attaches a click handler; show_toast and hide_toast then act on that toast through a
// notifier from create_toast_notifier. A click comes back through ActivatedHandler, which sends
// the notification's id and action into a channel. A failed system call becomes an error Result,
// and ComPtr and WinText release what was acquired before the early return.
struct IXmlElement;

constexpr GUID iid_xml_document = {
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
// Calls go by slot position, so the order and number of the declarations matter and their names do
// not. IUnknown and IInspectable take slots 0 to 5 and the placeholders 6 to 8, which puts
// CreateElement at 9.
struct IXmlDocument : IInspectable {
    VELA_UNUSED_SLOT(doctype);
    VELA_UNUSED_SLOT(implementation);
    VELA_UNUSED_SLOT(document_element);
    virtual HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tag_name, IXmlElement** element) = 0;
};

constexpr GUID iid_xml_node = {0x1C741D59, 0x2122, 0x47D5, {0xA8, 0x56, 0x83, 0xF3, 0xD4, 0x21, 0x48, 0x75}};
// Sixteen placeholders after the six inherited slots put AppendChild at slot 22. Adding or
// removing one would call a different method with the wrong arguments.
struct IXmlNode : IInspectable {
    VELA_UNUSED_SLOT(1);
    VELA_UNUSED_SLOT(2);
    VELA_UNUSED_SLOT(3);
    VELA_UNUSED_SLOT(4);
    VELA_UNUSED_SLOT(5);
    VELA_UNUSED_SLOT(6);
    VELA_UNUSED_SLOT(7);
    VELA_UNUSED_SLOT(8);
    VELA_UNUSED_SLOT(9);
    VELA_UNUSED_SLOT(10);
    VELA_UNUSED_SLOT(11);
    VELA_UNUSED_SLOT(12);
    VELA_UNUSED_SLOT(13);
    VELA_UNUSED_SLOT(14);
    VELA_UNUSED_SLOT(15);
    VELA_UNUSED_SLOT(16);
    virtual HRESULT STDMETHODCALLTYPE AppendChild(IXmlNode* child, IXmlNode** appended) = 0;
};

constexpr GUID iid_xml_element = {
    0x2DFB8A1F, 0x6B10, 0x4EF8, {0x9F, 0x83, 0xEF, 0xCC, 0xE8, 0xFA, 0xEC, 0x37}};
struct IXmlElement : IInspectable {
    VELA_UNUSED_SLOT(tag_name);
    VELA_UNUSED_SLOT(get_attribute);
    virtual HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING name, HSTRING value) = 0;
};

constexpr GUID iid_xml_node_serializer = {
    0x5CC5B382, 0xE6DD, 0x4991, {0xAB, 0xEF, 0x06, 0xD8, 0xD2, 0xE7, 0xBD, 0x0C}};
// The setter sits at slot 8, after the two getters. Methods that follow the last one needed can be
// left out, since they do not shift the earlier slots.
struct IXmlNodeSerializer : IInspectable {
    VELA_UNUSED_SLOT(get_xml);
    VELA_UNUSED_SLOT(get_inner_text);
    virtual HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING value) = 0;
};

constexpr GUID iid_toast_manager_statics = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
// Two ways to get a notifier: the first takes the identity from the calling package, the second
// from an explicit app id.
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id,
                                                                IToastNotifier** notifier) = 0;
};

constexpr GUID iid_toast_factory = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                              IToastNotification** toast) = 0;
};

constexpr GUID iid_toast_notification2 = {
    0x9DFB9FD1, 0x143A, 0x490E, {0x90, 0xBF, 0xB9, 0xFB, 0xA7, 0x13, 0x2D, 0xE7}};
// An additional interface of the same toast object, reached by QueryInterface, because the tag is
// not part of the first one.
struct IToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
};

constexpr GUID iid_toast_activated_args = {
    0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}};
struct IToastActivatedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;
};

// The Activated event's handler: TypedEventHandler<ToastNotification, IInspectable>.
constexpr GUID iid_activated_handler = {
    0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
// Derives from IUnknown, not IInspectable, as WinRT delegates do. Invoke is thus slot 3; with the
// other base it would move to 6 and the system would call the wrong entry.
struct IActivatedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

#undef VELA_UNUSED_SLOT

// A text as an HSTRING that deletes itself.
struct WinText {
    // Null is also the valid HSTRING for an empty text. Objects of this type are handed on by
    // reference and must not be copied, since both copies would delete the same string.
    HSTRING value = nullptr;
    ~WinText() {
        if (value) WindowsDeleteString(value);
    }
};

// The output must be a fresh WinText: the handle is overwritten without deleting an earlier one.
Result<void> make_text(std::string_view text, WinText& out) {
    std::wstring wide = to_wide(text);
    // The length is in UTF-16 units, without the terminator.
    if (HRESULT hr = WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &out.value);
        FAILED(hr))
        return fail(hresult_error(hr));
    return {};
}

// The caller must pass the iid that belongs to Factory. The pointer is stored through a void**
// cast, so a mismatch would compile and then call through the wrong vtable.
template <class Factory>
Result<ComPtr<Factory>> activation_factory(std::string_view class_name, const GUID& iid) {
    WinText name;
    if (auto made = make_text(class_name, name); !made) return fail(std::move(made.error()));
    ComPtr<Factory> factory;
    if (HRESULT hr =
            RoGetActivationFactory(name.value, iid, reinterpret_cast<void**>(factory.GetAddressOf()));
        FAILED(hr))
        return fail(hresult_error(hr));
    return factory;
}

// Returns from the enclosing function on failure, so it fits only functions that return a Result.
// The do-while form makes it a single statement that takes a semicolon.
#define VELA_TRY_HR(call)                                                       \
    do {                                                                        \
        if (HRESULT hr_ = (call); FAILED(hr_)) return fail(hresult_error(hr_)); \
    } while (false)

// Creates one element and, by recursion, its whole subtree: attributes first, then text, then
// children. An error at any depth ends the build and is passed up through each level.
Result<ComPtr<IXmlNode>> build_element(IXmlDocument& document, const ToastElement& element) {
    WinText tag;
    if (auto made = make_text(element.name, tag); !made) return fail(std::move(made.error()));
    ComPtr<IXmlElement> created;
    VELA_TRY_HR(document.CreateElement(tag.value, created.GetAddressOf()));
    for (const auto& [name, value] : element.attributes) {
        WinText attribute_name, attribute_value;
        if (auto made = make_text(name, attribute_name); !made) return fail(std::move(made.error()));
        if (auto made = make_text(value, attribute_value); !made) return fail(std::move(made.error()));
        VELA_TRY_HR(created->SetAttribute(attribute_name.value, attribute_value.value));
    }
    // Must stay ahead of the children loop, because setting the inner text replaces whatever the
    // element already contains.
    if (element.text) {
        // Inner text is one text node: the DOM escapes what the title or body holds.
        ComPtr<IXmlNodeSerializer> serializer;
        VELA_TRY_HR(created->QueryInterface(iid_xml_node_serializer,
                                            reinterpret_cast<void**>(serializer.GetAddressOf())));
        WinText text;
        if (auto made = make_text(*element.text, text); !made) return fail(std::move(made.error()));
        VELA_TRY_HR(serializer->put_InnerText(text.value));
    }
    // The same element seen as a node, which is the interface that can take children and be
    // appended to a parent.
    ComPtr<IXmlNode> node;
    VELA_TRY_HR(created->QueryInterface(iid_xml_node, reinterpret_cast<void**>(node.GetAddressOf())));
    for (const auto& child : element.children) {
        auto built = build_element(document, child);
        if (!built) return fail(std::move(built.error()));
        ComPtr<IXmlNode> appended;
        // The child arrives with its own subtree complete. AppendChild also returns the node, and
        // that extra reference is released at the end of each pass.
        VELA_TRY_HR(node->AppendChild(built->Get(), appended.GetAddressOf()));
    }
    return node;
}

// Activates an empty XML document by class name, builds the content with it as the factory for its
// elements, and appends the root.
Result<ComPtr<IXmlDocument>> build_document(const ToastElement& content) {
    WinText class_name;
    if (auto made = make_text("Windows.Data.Xml.Dom.XmlDocument", class_name); !made)
        return fail(std::move(made.error()));
    ComPtr<IInspectable> instance;
    VELA_TRY_HR(RoActivateInstance(class_name.value, instance.GetAddressOf()));
    ComPtr<IXmlDocument> document;
    VELA_TRY_HR(
        instance->QueryInterface(iid_xml_document, reinterpret_cast<void**>(document.GetAddressOf())));
    auto root = build_element(*document.Get(), content);
    if (!root) return fail(std::move(root.error()));
    ComPtr<IXmlNode> document_node;
    // The document is a node as well, and appending the root to it is what makes the root the
    // document's element.
    VELA_TRY_HR(
        document->QueryInterface(iid_xml_node, reinterpret_cast<void**>(document_node.GetAddressOf())));
    ComPtr<IXmlNode> appended;
    VELA_TRY_HR(document_node->AppendChild(root->Get(), appended.GetAddressOf()));
    return document;
}

// Called on a thread the system picks; touches only its own copies and the channel.
class ActivatedHandler final : public IActivatedHandler {
  public:
    ActivatedHandler(std::string id, Sender<NotificationActivation> sender)
        : id_(std::move(id)), sender_(std::move(sender)) {}

    // Answers for three ids with the same pointer and adds a reference, which the caller has to
    // release. For another id the output is set to null before the error is returned.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, iid_activated_handler) ||
            IsEqualGUID(iid, agile_object)) {
            *object = static_cast<IActivatedHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is held in a local because the object may be gone by the time it is returned.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Exceptions must not cross into the system's caller, so they are swallowed here, for instance
    // from a failed allocation. The answer is S_OK in each case, even when the channel no longer
    // accepts the message.
    HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable* args) noexcept override {
        try {
            std::optional<std::string> action;
            ComPtr<IToastActivatedEventArgs> activated;
            // Arguments that are null or of another type do not stop the activation: it is still
            // sent, with no action.
            if (args && SUCCEEDED(args->QueryInterface(iid_toast_activated_args,
                                                       reinterpret_cast<void**>(activated.GetAddressOf())))) {
                WinText arguments;
                if (SUCCEEDED(activated->get_Arguments(&arguments.value))) {
                    UINT32 length = 0;
                    const wchar_t* raw = WindowsGetStringRawBuffer(arguments.value, &length);
                    // An empty argument string counts as no action, so the receiver sees nullopt
                    // rather than an empty text.
                    if (raw && length > 0) action = from_wide(raw, length);
                }
            }
            (void)sender_.try_send(NotificationActivation{id_, std::move(action)});
        } catch (...) {
        }
        return S_OK;
    }

  private:
    // IAgileObject: the handler may be called from any thread.
    static constexpr GUID agile_object = {
        0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
    // Starts at 1 for the reference held by whoever creates the handler; see the Attach in
    // create_toast.
    std::atomic<ULONG> references_{1};
    std::string id_;
    Sender<NotificationActivation> sender_;
};

}  // namespace

// No id means that the program runs with package identity and the system finds the id itself. An
// unpackaged program has to pass one.
Result<ToastNotifierPtr> create_toast_notifier(const std::optional<std::string>& app_id) {
    auto manager = activation_factory<IToastNotificationManagerStatics>(
        "Windows.UI.Notifications.ToastNotificationManager", iid_toast_manager_statics);
    if (!manager) return fail(std::move(manager.error()));
    ToastNotifierPtr notifier;
    if (!app_id) {
        VELA_TRY_HR((*manager)->CreateToastNotifier(notifier.GetAddressOf()));
        return notifier;
    }
    WinText id;
    if (auto made = make_text(*app_id, id); !made) return fail(std::move(made.error()));
    VELA_TRY_HR((*manager)->CreateToastNotifierWithId(id.value, notifier.GetAddressOf()));
    return notifier;
}

// The toast comes back complete but not yet shown. The click handler is attached before the caller
// can show it, so an early click is not missed.
Result<ToastPtr> create_toast(const ToastElement& content, const std::string& tag, const std::string& id,
                              Sender<NotificationActivation> activations) {
    auto document = build_document(content);
    if (!document) return fail(std::move(document.error()));
    auto factory = activation_factory<IToastNotificationFactory>("Windows.UI.Notifications.ToastNotification",
                                                                 iid_toast_factory);
    if (!factory) return fail(std::move(factory.error()));
    ToastPtr toast;
    VELA_TRY_HR((*factory)->CreateToastNotification(document->Get(), toast.GetAddressOf()));
    ComPtr<IToastNotification2> tagged;
    VELA_TRY_HR(
        toast->QueryInterface(iid_toast_notification2, reinterpret_cast<void**>(tagged.GetAddressOf())));
    WinText tag_text;
    if (auto made = make_text(tag, tag_text); !made) return fail(std::move(made.error()));
    VELA_TRY_HR(tagged->put_Tag(tag_text.value));
    ComPtr<IActivatedHandler> handler;
    // Attach takes over the initial reference without adding another. The toast holds its own
    // after add_Activated, so the handler outlives this function; assigning the raw pointer
    // instead would leave the count one too high.
    handler.Attach(new ActivatedHandler(id, std::move(activations)));
    // The token would be needed to remove the handler. It is dropped because the handler stays
    // attached for as long as the toast exists.
    std::int64_t token = 0;
    VELA_TRY_HR(toast->add_Activated(handler.Get(), &token));
    return toast;
}

Result<void> show_toast(IToastNotifier& notifier, IToastNotification& toast) {
    VELA_TRY_HR(notifier.Show(&toast));
    return {};
}

// Needs the same toast object that was shown, which is why the platform keeps it by notification
// id.
Result<void> hide_toast(IToastNotifier& notifier, IToastNotification& toast) {
    VELA_TRY_HR(notifier.Hide(&toast));
    return {};
}

#undef VELA_TRY_HR

}  // namespace vela

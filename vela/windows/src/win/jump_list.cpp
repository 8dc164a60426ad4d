// The taskbar jump list rebuilt through the shell's interfaces.

#include "jump_list.h"

#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <objbase.h>
#include <objectarray.h>
#include <propkey.h>
#include <propvarutil.h>
#include <wrl/client.h>

#include <algorithm>

namespace vela {

namespace {

// Builds shell links for recent entries and tasks and commits them as the taskbar's destination
// list. COM failures become error results through one macro that returns early, while smart
// pointers release what was acquired so far. An update opens the list, learns which entries the
// user removed, filters the recent ones against them, appends the category and the tasks, and then
// commits. The removed entries go back to the caller, which can drop them from its own record.
Result<void> check(HRESULT hr) {
    if (FAILED(hr)) return fail(hresult_error(hr));
    return {};
}

// The do/while makes the expansion a single statement, so it can stand as the body of an if
// without braces, as the icon step does. It returns from the enclosing function, which must
// therefore answer a Result.
#define VELA_TRY_COM(call)                                                                 \
    do {                                                                                   \
        if (auto checked = check(call); !checked) return fail(std::move(checked.error())); \
    } while (false)

std::wstring wide(std::string_view text) {
    std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

Result<std::wstring> program_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(last_error());
        // A path that doesn't fit is cut and the answer equals the buffer size, so only a smaller
        // length proves the path is whole. From 260 characters the buffer goes to 520, then 1040,
        // until it fits.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The thread in an apartment for the scope, as the pool threads are in none.
struct Apartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~Apartment() {
        // Each successful CoInitializeEx, including S_FALSE for a thread already initialized,
        // needs its own CoUninitialize. A failed one must not be balanced, or it would undo
        // someone else's initialization.
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

Result<std::vector<RecentEntry>> removed_entries(IObjectArray* removed) {
    std::vector<RecentEntry> entries;
    UINT count = 0;
    VELA_TRY_COM(removed->GetCount(&count));
    // One unreadable item fails the whole call, as the loop answers either every removed entry or
    // an error.
    for (UINT i = 0; i < count; ++i) {
        Microsoft::WRL::ComPtr<IShellLinkW> link;
        VELA_TRY_COM(removed->GetAt(i, IID_IShellLinkW, reinterpret_cast<void**>(link.GetAddressOf())));
        wchar_t description[1024] = {};
        VELA_TRY_COM(link->GetDescription(description, 1024));
        std::u16string_view units(reinterpret_cast<const char16_t*>(description));
        // An entry is recovered from its link's description alone, so the description written by
        // create_shell_link has to stay in the form removed_entry reads.
        entries.push_back(removed_entry(utf16_to_utf8(units)));
    }
    return entries;
}

Result<void> add_link(IObjectCollection* collection, const JumpListLink& link) {
    auto made = create_shell_link(link);
    if (!made) return fail(std::move(made.error()));
    Microsoft::WRL::ComPtr<IShellLinkW> shell_link;
    // Attach takes over the reference that create_shell_link handed out without adding another; a
    // plain assignment would add one and leak the link.
    shell_link.Attach(*made);
    VELA_TRY_COM(collection->AddObject(shell_link.Get()));
    return {};
}

}  // namespace

Result<IShellLinkW*> create_shell_link(const JumpListLink& link) {
    Microsoft::WRL::ComPtr<IShellLinkW> shell_link;
    VELA_TRY_COM(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(shell_link.GetAddressOf())));
    auto program = program_path();
    if (!program) return fail(std::move(program.error()));
    VELA_TRY_COM(shell_link->SetPath(program->c_str()));
    VELA_TRY_COM(shell_link->SetArguments(wide(link.arguments).c_str()));
    VELA_TRY_COM(shell_link->SetDescription(wide(link.description).c_str()));
    if (link.explorer_icon) VELA_TRY_COM(shell_link->SetIconLocation(L"explorer.exe", 0));
    Microsoft::WRL::ComPtr<IPropertyStore> properties;
    // The link's title has no setter on IShellLinkW; it is a property, reached through the same
    // object's property store.
    VELA_TRY_COM(
        shell_link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(properties.GetAddressOf())));
    PROPVARIANT title;
    PropVariantInit(&title);
    title.vt = VT_BSTR;
    // The variant owns this string once it is set, and PropVariantClear frees it.
    title.bstrVal = SysAllocString(wide(link.title).c_str());
    if (!title.bstrVal) return fail(hresult_error(E_OUTOFMEMORY));
    // The result is kept rather than tried at once, so that the variant is cleared on failure too.
    HRESULT set = properties->SetValue(PKEY_Title, title);
    PropVariantClear(&title);
    VELA_TRY_COM(set);
    // SetValue only stages the title; Commit writes it to the link.
    VELA_TRY_COM(properties->Commit());
    // Detach gives the caller the reference; on the earlier error returns the smart pointer
    // releases the link instead.
    return shell_link.Detach();
}

Result<std::vector<RecentEntry>> update_jump_list(const std::vector<RecentEntry>& recent,
                                                  const std::vector<JumpListTask>& tasks) {
    // Declared first so that it is destroyed last: the interface pointers below must be released
    // before the thread leaves its apartment.
    Apartment apartment;
    Microsoft::WRL::ComPtr<ICustomDestinationList> list;
    VELA_TRY_COM(CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICustomDestinationList, reinterpret_cast<void**>(list.GetAddressOf())));
    UINT min_slots = 0;
    Microsoft::WRL::ComPtr<IObjectArray> removed_array;
    VELA_TRY_COM(list->BeginList(&min_slots, IID_IObjectArray,
                                 reinterpret_cast<void**>(removed_array.GetAddressOf())));
    // Read before anything is added, because the shell rejects a category holding an item the user
    // removed since the last commit.
    auto removed = removed_entries(removed_array.Get());
    if (!removed) return fail(std::move(removed.error()));

    Microsoft::WRL::ComPtr<IObjectCollection> recent_links;
    VELA_TRY_COM(CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IObjectCollection,
                                  reinterpret_cast<void**>(recent_links.GetAddressOf())));
    for (const auto& entry : recent) {
        bool was_removed = std::any_of(removed->begin(), removed->end(), [&](const RecentEntry& gone) {
            return same_recent_entry(gone, entry);
        });
        if (was_removed) continue;
        if (auto added = add_link(recent_links.Get(), recent_link(entry)); !added)
            return fail(std::move(added.error()));
    }
    UINT recent_count = 0;
    // With no recent entries left, as when the user removed every one, the category is left out
    // and the list holds just the tasks.
    if (SUCCEEDED(recent_links->GetCount(&recent_count)) && recent_count != 0) {
        Microsoft::WRL::ComPtr<IObjectArray> as_array;
        VELA_TRY_COM(recent_links->QueryInterface(IID_IObjectArray,
                                                  reinterpret_cast<void**>(as_array.GetAddressOf())));
        VELA_TRY_COM(list->AppendCategory(L"Recent Folders", as_array.Get()));
    }

    Microsoft::WRL::ComPtr<IObjectCollection> task_links;
    VELA_TRY_COM(CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IObjectCollection,
                                  reinterpret_cast<void**>(task_links.GetAddressOf())));
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (auto added = add_link(task_links.Get(), task_link(tasks[i], i)); !added)
            return fail(std::move(added.error()));
    Microsoft::WRL::ComPtr<IObjectArray> tasks_array;
    VELA_TRY_COM(
        task_links->QueryInterface(IID_IObjectArray, reinterpret_cast<void**>(tasks_array.GetAddressOf())));
    VELA_TRY_COM(list->AddUserTasks(tasks_array.Get()));
    VELA_TRY_COM(list->CommitList());
    return std::move(*removed);
}

}  // namespace vela

// The window's drop target under Wine: the four file-drop kinds over a data object that
// offers (or does not offer) a shell drop handle, and its registration by real windows;
// and the gesture set-up that Wine cannot run.

#include "win/drop_target.h"

#include "vela/external_paths.h"
#include "vela/log_capture.h"
#include "win/windows_window.h"

#include "drop_files_block.h"
#include "window_test_support.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <string>

using namespace vela;

namespace {

// A data object with a drop handle of the given names (or none).
class FileData final : public IDataObject {
  public:
    // With `std::nullopt` the object offers no format at all. Otherwise the names must carry their
    // own NULs, since only the one that closes the list is added later, and only when `ended` is
    // true.
    explicit FileData(std::optional<std::u16string> names, bool ended = true)
        : names_(std::move(names)), ended_(ended) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        // COM requires the out pointer to be null when the interface is refused, so it is cleared
        // before this return.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Release only counts and never deletes, because the tests keep these objects on the stack.
    // The count is not atomic, so an object must stay on one thread.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // This check also guards the dereference of `names_` below, and it comes before the count,
        // so a refused request leaves `reads` unchanged.
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        ++reads;
        HGLOBAL memory = test_support::make_drop(*names_, ended_);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // A null `pUnkForRelease` hands the block to the caller, whose ReleaseStgMedium frees it.
        // That is why each call builds a new block instead of sharing one.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // `tymed` is a bit mask, so a caller that accepts several media still matches as long as
        // global memory is among them.
        bool offered = names_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL);
        return offered ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

    int reads = 0;

  private:
    std::optional<std::u16string> names_;
    bool ended_ = true;
    ULONG references_ = 1;
};

// A window record over a plain window at (100, 100) whose input callback keeps the file
// drops.
struct DropFixture {
    HWND hwnd =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    std::shared_ptr<WindowCore> core = std::make_shared<WindowCore>();
    std::vector<FileDropEvent> drops;
    IDropTarget* target = nullptr;

    DropFixture() {
        core->hwnd = hwnd;
        core->scale_factor = 2;
        // `std::get` throws if the input is not a file drop, so a stray event cannot pass
        // unnoticed. The callback captures `this`, so the fixture must not be copied or moved.
        core->callbacks.input.set([this](PlatformInput input) {
            drops.push_back(std::get<FileDropEvent>(input));
            return DispatchEventResult{};
        });
        target = new_drop_target(core, nullptr);
    }
    ~DropFixture() {
        // Gives back the reference the fixture got from `new_drop_target`. A test that calls
        // AddRef has to balance it itself.
        target->Release();
        DestroyWindow(hwnd);
    }
    // A screen point at the client point (x, y).
    POINTL at(int x, int y) const {
        // A popup without a border has its client area at the window's corner, so with the window
        // at (100, 100), `at(40, 20)` gives the screen point (140, 120).
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        return {origin.x + x, origin.y + y};
    }
};

}  // namespace

TEST(DropTarget, FilesEnterMoveAndDropAtLogicalPositions) {
    DropFixture f;
    std::u16string names = u"C:\\one.txt";
    // The NULs are appended one by one because building the string from a literal stops at the
    // first NUL, which would lose the second name.
    names += u'\0';
    names += u"C:\\two words.txt";
    names += u'\0';
    FileData data(names);
    // Starts as a move, so that reading back a copy proves the target wrote the effect. It is
    // reset before each later call for the same reason.
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(f.target->DragEnter(&data, 0, f.at(40, 20), &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_MOVE;
    EXPECT_EQ(f.target->DragOver(0, f.at(50, 30), &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    effect = DROPEFFECT_MOVE;
    EXPECT_EQ(f.target->Drop(&data, 0, f.at(60, 40), &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
    // One read for the whole gesture: the list is fetched on entering, and neither the move nor
    // the drop fetches it again.
    EXPECT_EQ(data.reads, 1);

    ASSERT_EQ(f.drops.size(), 3u);
    EXPECT_EQ(f.drops[0].kind, FileDropEvent::Kind::entered);
    // The scale factor is 2, so the client point (40, 20) arrives as the logical point (20, 10).
    EXPECT_EQ(f.drops[0].position, (Point<float>{20, 10}));
    ASSERT_TRUE(f.drops[0].paths);
    ASSERT_EQ(f.drops[0].paths->paths.size(), 2u);
    EXPECT_EQ(f.drops[0].paths->paths[0].wstring(), L"C:\\one.txt");
    EXPECT_EQ(f.drops[0].paths->paths[1].wstring(), L"C:\\two words.txt");
    EXPECT_EQ(f.drops[1].kind, FileDropEvent::Kind::pending);
    EXPECT_EQ(f.drops[1].position, (Point<float>{25, 15}));
    EXPECT_FALSE(f.drops[1].paths);
    EXPECT_EQ(f.drops[2].kind, FileDropEvent::Kind::submitted);
    EXPECT_EQ(f.drops[2].position, (Point<float>{30, 20}));
}

TEST(DropTarget, SomethingOtherThanFilesIsRefusedAndLeavingIsReported) {
    DropFixture f;
    FileData text(std::nullopt);
    // Starts as a copy, so the refusal has to be written by the target.
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(f.target->DragEnter(&text, 0, f.at(4, 4), &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(text.reads, 0);
    EXPECT_TRUE(f.drops.empty());
    // Leaving is reported even though the refused drag never produced an `entered` event, so the
    // window can receive an exit without a matching entry.
    EXPECT_EQ(f.target->DragLeave(), S_OK);
    ASSERT_EQ(f.drops.size(), 1u);
    EXPECT_EQ(f.drops[0].kind, FileDropEvent::Kind::exited);

    // No data object at all.
    EXPECT_EQ(f.target->DragEnter(nullptr, 0, f.at(4, 4), &effect), E_POINTER);
    EXPECT_EQ(f.target->Drop(nullptr, 0, f.at(4, 4), &effect), E_POINTER);
    // Still the one exit event from before: neither call with a null object reached the window.
    EXPECT_EQ(f.drops.size(), 1u);
}

TEST(DropTarget, AFileListThatRunsPastItsBlockIsNeverRead) {
    DropFixture f;
    ScopedLogCapture log;
    FileData cut(std::u16string(u"C:\\one.txt"), false);
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(f.target->DragEnter(&cut, 0, f.at(4, 4), &effect), S_OK);
    // The block was fetched, so the refusal comes from checking the list itself and not from the
    // offered format. DragEnter still returns S_OK.
    EXPECT_EQ(cut.reads, 1);
    EXPECT_TRUE(f.drops.empty()) << "a cut list reached the window";
    std::vector<std::string> errors;
    for (const auto& record : log.take())
        if (record.level == LogLevel::error && record.target == window_log_target)
            errors.push_back(record.message);
    EXPECT_EQ(errors, std::vector<std::string>{"the dropped file list does not end inside its block"});

    // The same names with their closing NULs are read.
    FileData whole(std::u16string(u"C:\\one.txt") + u'\0');
    EXPECT_EQ(f.target->DragEnter(&whole, 0, f.at(4, 4), &effect), S_OK);
    // One event in total, as the cut list added none.
    ASSERT_EQ(f.drops.size(), 1u);
    ASSERT_TRUE(f.drops[0].paths);
    ASSERT_EQ(f.drops[0].paths->paths.size(), 1u);
    EXPECT_EQ(f.drops[0].paths->paths[0].wstring(), L"C:\\one.txt");
}

TEST(DropTarget, HoldsTheWindowRecordUntilReleased) {
    std::weak_ptr<WindowCore> weak;
    {
        DropFixture f;
        weak = f.core;
        f.target->AddRef();
        // From here the target's reference is the only thing keeping the record alive. The
        // fixture's destructor still works because it uses its own `hwnd`, not the record.
        f.core.reset();
        EXPECT_FALSE(weak.expired());
        // The count goes from 1 to 2 and back to 1, which leaves the fixture's own reference for
        // its destructor.
        EXPECT_EQ(f.target->Release(), 1u);
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(WindowsWindow, OpensWithADropTargetAndWithoutGesturesWhereTheyCannotBeSetUp) {
    auto platform = test_support::window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        test_support::QuitAtEnd quit_at_end{*platform};
        ScopedLogCapture log;
        auto opened = platform->open_window(WindowId{1}, test_support::shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        // Taking the records here also empties the capture, so the gesture error expected under
        // Wine does not fail the check for errors after closing.
        auto records = log.take();
        int gesture_errors = 0;
        for (const auto& record : records)
            if (record.level == LogLevel::error && record.target == window_log_target &&
                record.message.starts_with("initializing Direct Manipulation: "))
                ++gesture_errors;
        // Wine cannot activate the manager; Windows sets the gestures up.
        EXPECT_EQ(gesture_errors, qv::testing::running_under_wine() ? 1 : 0);

        // The window's drop target is registered: another registration is refused.
        HWND hwnd = test_support::hwnd_of(**opened);
        // Supplies a valid target of its own, so the refusal can only come from the window being
        // registered already.
        DropFixture other;
        EXPECT_EQ(RegisterDragDrop(hwnd, other.target), DRAGDROP_E_ALREADYREGISTERED);

        // Closing the window revokes the registration, without errors.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        // SendMessageW returns only after the close has been handled, so the window can be checked
        // at once.
        EXPECT_FALSE(IsWindow(hwnd));
        for (const auto& record : log.take())
            EXPECT_FALSE(record.level == LogLevel::error)
                << record.file << ":" << record.line << ": " << record.message;
    });
}

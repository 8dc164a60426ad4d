// Tests of the system clipboard under Wine: text with metadata, images and file lists.

#include "win/clipboard.h"

#include "vela/log_capture.h"
#include "vela/windows/clipboard_rules.h"
#include "vela/windows/image_codec.h"
#include "win/windows_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace vela;

namespace {

// A hidden window of the test's own as the clipboard's owner.
class ClipboardTest : public ::testing::Test {
  protected:
    // A message-only window is enough, but there has to be one: after OpenClipboard with a null
    // window, EmptyClipboard leaves the clipboard without an owner and SetClipboardData fails.
    void SetUp() override {
        owner = CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so the window may
        // be null.
        if (owner) DestroyWindow(owner);
    }

    // Sets raw data, emptying the clipboard first when asked.
    void place(UINT format, std::span<const std::uint8_t> data, bool empty = true) {
        // An assertion here returns from this helper alone; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(OpenClipboard(owner));
        if (empty) EmptyClipboard();
        // SetClipboardData wants a movable global block. Once it succeeds the system owns the
        // block, which is why it is not freed here.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
        std::memcpy(GlobalLock(block), data.data(), data.size());
        GlobalUnlock(block);
        EXPECT_NE(SetClipboardData(format, block), nullptr);
        CloseClipboard();
    }
    // Windows ends Unicode clipboard text at a zero unit, so one is added and counted in the size,
    // at two bytes a unit.
    void place_text(UINT format, std::u16string_view text, bool empty) {
        std::u16string units(text);
        units.push_back(u'\0');
        place(format, {reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * 2}, empty);
    }

    // The formats on the clipboard: registered ones by name, standard ones as "#n".
    std::vector<std::string> offered() {
        std::vector<std::string> names;
        if (!OpenClipboard(owner)) return {"cannot open"};
        UINT format = 0;
        // Zero both starts the enumeration and marks its end. Formats come in the order they were
        // placed, with those the system derives from them last, so the tests can compare whole
        // lists.
        while ((format = EnumClipboardFormats(format)) != 0) {
            wchar_t name[64] = {};
            int length = GetClipboardFormatNameW(format, name, 64);
            // Standard formats have no registered name, so the length is 0 and the number is used.
            names.push_back(length > 0 ? std::string(name, name + length) : "#" + std::to_string(format));
        }
        CloseClipboard();
        return names;
    }

    HWND owner = nullptr;
};

ClipboardItem text_item(std::string text, std::optional<std::string> metadata) {
    return ClipboardItem{{ClipboardString{std::move(text), std::move(metadata)}}};
}

ClipboardImage image_of(ImageFormat format, std::vector<std::uint8_t> bytes) {
    return ClipboardImage::from_bytes(format, std::move(bytes));
}

// A width x height image of one colour, encoded by the system's codec.
std::vector<std::uint8_t> solid_image(ImageFormat format, std::uint32_t width, std::uint32_t height) {
    // Pixels are stored as blue, green, red, alpha, so this is an opaque, mostly red colour.
    DecodedImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.bgra.insert(image.bgra.end(), {10, 10, 200, 255});
    auto encoded = encode_image(format, image);
    EXPECT_TRUE(encoded) << encoded.error().to_string();
    // A failed encoding is recorded as a test failure and an empty vector is returned, so the
    // value is not read when there is none.
    return encoded ? *encoded : std::vector<std::uint8_t>{};
}

// The tolerance is 0 for formats that keep pixels exactly and larger after a lossy one. Alpha is
// not compared.
void expect_solid(const DecodedImage& image, std::uint32_t width, std::uint32_t height, int tolerance) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        EXPECT_NEAR(image.bgra[i], 10, tolerance) << "blue of pixel " << i / 4;
        EXPECT_NEAR(image.bgra[i + 1], 10, tolerance) << "green of pixel " << i / 4;
        EXPECT_NEAR(image.bgra[i + 2], 200, tolerance) << "red of pixel " << i / 4;
    }
}

// Messages are matched by their beginning because what follows can be an error text from the
// system.
std::size_t count_starting(const std::vector<std::string>& messages, std::string_view start) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const auto& m) { return m.starts_with(start); });
}

}  // namespace

TEST_F(ClipboardTest, TextRoundTripsWithAndWithoutMetadata) {
    using namespace std::string_literals;
    // The third case needs the s suffix, since a plain literal would stop at its zero byte. That
    // byte must be written as a space; left in, it would end the text after "a".
    struct Case {
        ClipboardItem written;
        ClipboardItem read;
    } cases[] = {
        {text_item("h\xc3\xa9llo", "{\"meta\":1}"), text_item("h\xc3\xa9llo", "{\"meta\":1}")},
        {text_item("plain", std::nullopt), text_item("plain", std::nullopt)},
        {text_item("a\0b"s, "m"), text_item("a b", "m")},
    };
    for (const auto& c : cases) {
        write_to_clipboard(owner, c.written);
        EXPECT_EQ(read_from_clipboard(owner), c.read);
    }
    write_to_clipboard(owner, text_item("plain", std::nullopt));
    // CF_UNICODETEXT (13) is what was written. The system derives CF_LOCALE (16), CF_TEXT (1) and
    // CF_OEMTEXT (7) from it. Without metadata no registered format appears.
    EXPECT_EQ(offered(), (std::vector<std::string>{"#13", "#16", "#1", "#7"}));
}

TEST_F(ClipboardTest, TextReplacedByAnotherProgramLosesTheStaleMetadata) {
    write_to_clipboard(owner, text_item("mine", "meta"));
    // Not emptying the clipboard replaces the text but leaves the metadata and hash formats of the
    // first write behind.
    place_text(CF_UNICODETEXT, u"theirs", false);
    auto names = offered();
    // Makes sure that the stale hash is still there; otherwise the metadata would be missing for a
    // simpler reason than the hash not matching the new text.
    EXPECT_NE(std::find(names.begin(), names.end(), "VELA internal text hash"), names.end());
    EXPECT_EQ(read_from_clipboard(owner), text_item("theirs", std::nullopt));
}

TEST_F(ClipboardTest, WhatIsNotWrittenOrNotReadable) {
    write_to_clipboard(owner, text_item("before", std::nullopt));
    write_to_clipboard(owner, ClipboardItem{{ExternalPaths{{"C:\\a.txt"}}}});
    // Writing a file list puts nothing on the clipboard but does clear it: the earlier text is
    // gone as well.
    EXPECT_TRUE(offered().empty());
    {
        ScopedLogCapture log;
        EXPECT_EQ(read_from_clipboard(owner), std::nullopt);
        EXPECT_TRUE(log.take_messages().empty());
    }
    // Text too short to hold one unit is empty text, not nothing.
    place(CF_UNICODETEXT, std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(read_from_clipboard(owner), text_item("", std::nullopt));
    // 39 bytes is one short of the 40-byte BITMAPINFOHEADER, so the block cannot hold even its
    // header. The 8 in the message is CF_DIB.
    place(CF_DIB, std::vector<std::uint8_t>(39, 0));
    ScopedLogCapture log;
    EXPECT_EQ(read_from_clipboard(owner), std::nullopt);
    EXPECT_GE(count_starting(log.take_messages(), "Try to paste with unsupported clipboard format: 8, ."),
              1u);
}

TEST_F(ClipboardTest, AFileListComesFromADropHandle) {
    // DROPFILES: the names follow the 20-byte header, wide, each ended by a zero unit, the
    // list by one more.
    std::u16string names = u"C:\\one.txt";
    names.push_back(u'\0');
    names += u"D:\\two words";
    names.push_back(u'\0');
    names.push_back(u'\0');
    std::vector<std::uint8_t> block(20, 0);
    // The first field is the offset of the names from the start of the block, stored low byte
    // first.
    block[0] = 20;
    block[16] = 1;  // fWide
    auto bytes = reinterpret_cast<const std::uint8_t*>(names.data());
    block.insert(block.end(), bytes, bytes + names.size() * 2);
    place(CF_HDROP, block);
    EXPECT_EQ(read_from_clipboard(owner), (ClipboardItem{{ExternalPaths{{"C:\\one.txt", "D:\\two words"}}}}));

    // Another program's list that runs to the end of its block without its ending.
    block.resize(block.size() - 4);
    // The four bytes cut off are the zero unit of the last name and the one that ends the list.
    // The whole list is refused, including the first name, which was complete.
    place(CF_HDROP, block);
    EXPECT_EQ(read_from_clipboard(owner), std::nullopt);
}

// Run by the test below as a second process: holds the clipboard open until released.
TEST(ClipboardHolder, HoldsTheClipboardWhenAsked) {
    // Asked for no characters, the call returns the size needed, or 0 when the variable is not
    // set. An ordinary run of all tests therefore skips this one.
    if (!GetEnvironmentVariableW(L"VELA_TEST_HOLD_CLIPBOARD", nullptr, 0))
        GTEST_SKIP() << "run by another test";
    // Both events are created by the parent before it starts this process; opening them by name
    // fails otherwise.
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"vela-test-clipboard-held");
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"vela-test-clipboard-release");
    ASSERT_TRUE(ready && release);
    ASSERT_TRUE(OpenClipboard(nullptr));
    SetEvent(ready);
    // The time limit lets this process end and give the clipboard back even if the parent never
    // signals.
    WaitForSingleObject(release, 20000);
    CloseClipboard();
}

TEST_F(ClipboardTest, AClipboardHeldByAnotherProcessIsLeftAlone) {
    write_to_clipboard(owner, text_item("kept", std::nullopt));
    // Manual-reset and not signalled at first, so a signal sent before the other side starts
    // waiting is not lost.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"vela-test-clipboard-held");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"vela-test-clipboard-release");
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=ClipboardHolder.*";
    // The child gets a copy of this process's environment when it is created, so the variable is
    // set just before and removed straight after.
    SetEnvironmentVariableW(L"VELA_TEST_HOLD_CLIPBOARD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    // CreateProcessW may write into the command line, so it gets the string's own modifiable
    // buffer.
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &startup, &holder);
    SetEnvironmentVariableW(L"VELA_TEST_HOLD_CLIPBOARD", nullptr);
    ASSERT_TRUE(started);
    // Wait until the child really holds the clipboard; reading earlier could still succeed.
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    ScopedLogCapture log;
    EXPECT_EQ(read_from_clipboard(owner), std::nullopt);
    // Taking the messages empties the log, so the count after the write below covers the write
    // alone.
    EXPECT_EQ(count_starting(log.take_messages(), "Failed to open clipboard: "), 1u);
    write_to_clipboard(owner, text_item("lost", std::nullopt));
    EXPECT_EQ(count_starting(log.take_messages(), "Failed to open clipboard: "), 1u);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(holder.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exit_code = 1;
    GetExitCodeProcess(holder.hProcess, &exit_code);
    // The child is a test run of its own, and exit code 0 means that its assertions held too.
    EXPECT_EQ(exit_code, 0u);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    CloseHandle(ready);
    CloseHandle(release);
    // The refused write must not have changed anything: the text from before is still there.
    EXPECT_EQ(read_from_clipboard(owner), text_item("kept", std::nullopt));
}

TEST_F(ClipboardTest, AClipboardHeldForAMomentIsWaitedFor) {
    // Another thread's hold keeps this thread out just as another program's does.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the holder thread sets it while this thread reads it. It is checked here,
    // after the join, and not inside the thread.
    std::atomic<bool> opened{false};
    std::thread holder([&] {
        opened = OpenClipboard(nullptr);
        SetEvent(held);
        // The hold is short enough for the writer to get its turn by trying again, unlike the
        // other process above, which holds on until released.
        Sleep(5);
        CloseClipboard();
    });
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    ScopedLogCapture log;
    write_to_clipboard(owner, text_item("copied while held", "m"));
    holder.join();
    CloseHandle(held);
    ASSERT_TRUE(opened);
    // Attempts that fail before one succeeds must not be reported as a failure.
    EXPECT_EQ(count_starting(log.take_messages(), "Failed to open clipboard: "), 0u);
    EXPECT_EQ(read_from_clipboard(owner), text_item("copied while held", "m"));
}

TEST_F(ClipboardTest, OneImageEntryFromWhicheverImageFormatComesFirst) {
    auto png = solid_image(ImageFormat::png, 4, 3);
    place(RegisterClipboardFormatW(L"PNG"), png);
    // A header of 40 bytes and one 4-byte pixel: width, height and planes are 1, with 32 bits a
    // pixel. It is a readable image, so the PNG is chosen for coming first and not because the
    // other is broken.
    std::vector<std::uint8_t> dib(40 + 4, 0);
    dib[0] = 40;
    dib[4] = dib[8] = dib[12] = 1;
    dib[14] = 32;
    place(CF_DIB, dib, false);
    EXPECT_EQ(read_from_clipboard(owner), ClipboardItem{{image_of(ImageFormat::png, png)}});
}

TEST_F(ClipboardTest, ImagesUnderTheirOwnFormatsAndAsPng) {
    auto png = solid_image(ImageFormat::png, 4, 3);
    write_to_clipboard(owner, ClipboardItem{{image_of(ImageFormat::png, png)}});
    EXPECT_EQ(offered(), std::vector<std::string>{"PNG"});
    // The same bytes come back, so a PNG is not encoded anew on its way through the clipboard.
    EXPECT_EQ(read_from_clipboard(owner), ClipboardItem{{image_of(ImageFormat::png, png)}});

    auto jpeg = solid_image(ImageFormat::jpeg, 4, 3);
    write_to_clipboard(owner, ClipboardItem{{image_of(ImageFormat::jpeg, jpeg)}});
    // A JPEG is offered in its own format first and then as a converted PNG for programs that read
    // only that.
    EXPECT_EQ(offered(), (std::vector<std::string>{"JFIF", "PNG"}));
    ASSERT_TRUE(OpenClipboard(owner));
    HANDLE block = GetClipboardData(RegisterClipboardFormatW(L"PNG"));
    ASSERT_NE(block, nullptr);
    // The block belongs to the clipboard, so its bytes are copied before closing. It is locked
    // twice, once for each end of the range, and so unlocked twice below.
    std::vector<std::uint8_t> converted(static_cast<std::uint8_t*>(GlobalLock(block)),
                                        static_cast<std::uint8_t*>(GlobalLock(block)) + GlobalSize(block));
    GlobalUnlock(block);
    GlobalUnlock(block);
    CloseClipboard();
    auto decoded = decode_image(ImageFormat::png, converted);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    // JPEG is lossy, so the colours may be off by up to 8.
    expect_solid(*decoded, 4, 3, 8);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    write_to_clipboard(owner, ClipboardItem{{image_of(ImageFormat::svg, {svg.begin(), svg.end()})}});
    // An SVG gets no PNG beside it.
    EXPECT_EQ(offered(), std::vector<std::string>{"image/svg+xml"});
}

TEST_F(ClipboardTest, ImagesWithoutACodecOrThatDoNotDecodeAreSkippedWithAWarning) {
    ScopedLogCapture log;
    // One icon, for which there is no codec, one bitmap whose three bytes cannot be decoded, and a
    // text. The two bad entries must not keep the text from being written.
    write_to_clipboard(
        owner, ClipboardItem{{image_of(ImageFormat::ico, {1, 2, 3}), image_of(ImageFormat::bmp, {1, 2, 3}),
                              text_item("t", {}).entries[0]}});
    auto messages = log.take_messages();
    EXPECT_EQ(count_starting(messages, "image format ICO has no codec counterpart"), 1u);
    EXPECT_EQ(count_starting(messages, "Failed to decode image for PNG conversion: "), 1u);
    EXPECT_EQ(read_from_clipboard(owner), text_item("t", std::nullopt));
}

TEST_F(ClipboardTest, ABitmapBlockReadsAsABmpFile) {
    // 2 x 2 pixels at 32 bits, bottom-up, no colour table.
    std::vector<std::uint8_t> dib(40, 0);
    // Writes a value low byte first, as the header's fields are stored: put(20, 16, 4) sets bytes
    // 20 to 23 to 16, 0, 0, 0.
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            dib[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The fields in order: header size, width, height (positive, so bottom-up), planes, bits per
    // pixel and image size, which is 2 * 2 * 4 = 16.
    put(0, 40, 4);
    put(4, 2, 4);
    put(8, 2, 4);
    put(12, 1, 2);
    put(14, 32, 2);
    put(20, 16, 4);
    for (int i = 0; i < 4; ++i)
        dib.insert(dib.end(), {10, 10, 200, 255});
    place(CF_DIB, dib);
    auto item = read_from_clipboard(owner);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->entries.size(), 1u);
    const auto& image = std::get<ClipboardImage>(item->entries[0]);
    ASSERT_EQ(image.format, ImageFormat::bmp);
    // A clipboard block has no file header, so the reader puts the 14 bytes of one in front. The
    // size may come out larger because the system can round up the memory block.
    ASSERT_GE(image.bytes.size(), 14u + dib.size());
    // Byte 10 is the lowest byte of the offset to the pixels: 14 + 40 = 54, as there is no colour
    // table.
    EXPECT_EQ(image.bytes[10], 54);
    auto decoded = decode_image(ImageFormat::bmp, image.bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    expect_solid(*decoded, 2, 2, 0);
}

TEST_F(ClipboardTest, DecodingRefusesAnImageOverTheLimit) {
    auto png = solid_image(ImageFormat::png, 4, 3);
    // Decoded, the image takes 4 * 3 pixels of 4 bytes, 48 in all. A limit of 47 refuses it and a
    // limit of 48, below, still accepts it.
    auto decoded = decode_image(ImageFormat::png, png, 4 * 3 * 4 - 1);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().to_string(), "the image of 4 x 3 pixels needs more than the limit of 47 bytes");
    EXPECT_TRUE(decode_image(ImageFormat::png, png, 48));
}

TEST(PlatformClipboard, ThePlatformReadsAndWritesTheClipboard) {
    WindowsPlatformOptions options;
    auto platform = WindowsPlatform::create(true, options);
    ASSERT_TRUE(platform) << platform.error().to_string();
    (*platform)->write_to_clipboard(text_item("through the platform", "m"));
    EXPECT_EQ((*platform)->read_from_clipboard(), text_item("through the platform", "m"));
    auto again = (*platform)->read_from_clipboard_again();
    // The second read's result is tested before it is dereferenced, so a read that gives nothing
    // ends the test here.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, text_item("through the platform", "m"));
}

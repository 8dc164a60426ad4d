// Files on Windows: private folders get an owner-only access list and refuse folders others
// may write to and links, attributes are copied only when asked, a read-only target fails at
// once, private files are owner-only, and tree removal takes read-only entries and folder links
// but not what the links lead to; a file another program holds is a failed read, tried again
// for a change, never a missing file.

#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/read_retry.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace fs = std::filesystem;
using qv::testing::TempDir;

namespace {

// Creates a folder with a descriptor written in the system's descriptor language.
bool create_folder_with(const fs::path& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The converter allocates the descriptor itself, so it is released with LocalFree, and only
    // after CreateDirectoryW has read it.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    // Passing the descriptor at creation gives the folder its access list from the start, with no
    // moment under an inherited one.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made;
}

// Reads the access list back as text, one parenthesised entry per grant, so that tests can search
// for an entry as a plain substring. A list that cannot be read or converted gives "?", which
// holds none of the entries searched for.
std::wstring dacl_text(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"?";
    }
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    // The pointer stays null when the conversion fails, and LocalFree accepts null.
    std::wstring out = text != nullptr ? text : L"?";
    LocalFree(text);
    LocalFree(descriptor);
    return out;
}

// Tells whether the folder really carries a write grant for Everyone, by walking the entries of
// its access list. A list that cannot be read counts as no.
bool everyone_may_write(const fs::path& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The returned list points into the descriptor, so the descriptor alone is freed, and not
    // before the loop is done.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    // Goes in as the room in the buffer and comes back as the length of the SID written.
    DWORD size = sizeof everyone;
    CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    bool may = false;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The type is tested first because only then is the layout behind the header known.
        // SidStart is just the first word of a SID that runs on past the struct, so its address
        // serves as the SID. On a folder the FILE_WRITE_DATA bit is the right to add files.
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, everyone) &&
            (allowed->Mask & FILE_WRITE_DATA) != 0) {
            may = true;
        }
    }
    LocalFree(descriptor);
    return may;
}

TEST(PrivateDirWin, GetsAnOwnerOnlyDacl) {
    TempDir dir;
    fs::path run = dir / "run";
    ASSERT_TRUE(qv::os::create_private_dir(run));
    std::wstring dacl = dacl_text(run);
    // Narrowed character by character for the failure message only, which is enough because these
    // descriptor texts are ASCII.
    std::string shown(dacl.begin(), dacl.end());
    EXPECT_NE(dacl.find(L"(A;OICI;FA;;;SY)"), std::wstring::npos) << shown;
    // Everyone, built-in users, authenticated users and interactive users. The account is the last
    // field of an entry, so the leading semicolon and the closing parenthesis keep the match to
    // that field.
    for (const wchar_t* group : {L";WD)", L";BU)", L";AU)", L";IU)"}) {
        EXPECT_EQ(dacl.find(group), std::wstring::npos) << shown;
    }
    // Wine keeps no access list of its own and shows one made from the Unix mode.
    if (dacl.rfind(L"D:P", 0) == 0) {
        EXPECT_NE(dacl.find(L"(A;OICI;FA;;;BA)"), std::wstring::npos) << shown;
    }
}

TEST(PrivateDirWin, RefusesAFolderOthersMayWriteTo) {
    TempDir dir;
    fs::path run = dir / "run";
    // Everybody may add files.
    ASSERT_TRUE(create_folder_with(run, L"D:P(A;OICI;FA;;;OW)(A;OICI;0x100003;;;WD)"));
    // Reads the grant back before relying on it: the mask 0x100003 contains FILE_WRITE_DATA (0x2),
    // so a list that was kept gives true. Had it been dropped, there would be nothing to refuse.
    if (!everyone_may_write(run)) {
        GTEST_SKIP() << "the file system did not keep the access list it was given (Wine makes one from the "
                        "Unix mode)";
    }
    qv::base::Status result = qv::os::create_private_dir(run);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the folder is writable by other users");
}

// The counterpart of the refusal: the same folder with FR, read access, for Everyone in place of
// the write mask. It is the right to write that decides, not the mere presence of others in the
// list.
TEST(PrivateDirWin, AcceptsAFolderOthersMayOnlyRead) {
    TempDir dir;
    fs::path run = dir / "run";
    ASSERT_TRUE(create_folder_with(run, L"D:P(A;OICI;FA;;;OW)(A;OICI;FR;;;WD)"));
    EXPECT_TRUE(qv::os::create_private_dir(run));
}

TEST(PrivateDirWin, RefusesALink) {
    TempDir dir;
    // The target is itself a private folder, so the link is the only reason left for a refusal.
    ASSERT_TRUE(qv::os::create_private_dir(dir / "real"));
    if (!CreateSymbolicLinkW((dir / "run").c_str(), (dir / "real").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "cannot make a folder link here: error " << GetLastError();
    }
    // This call describes the link and not its target. The failure value has all bits set, the
    // reparse bit among them, so it has to be ruled out before the bit is tested.
    DWORD attributes = GetFileAttributesW((dir / "run").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no folder link came into being here (Wine only pretends to make one)";
    }
    qv::base::Status result = qv::os::create_private_dir(dir / "run");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the folder is a link, not a real folder");
}

TEST(ReplaceFileWin, CopiesTheAttributesOnlyWhenAsked) {
    TempDir dir;
    fs::path target = dir / "settings.toml";
    qv::testing::write_file(target, "old");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    if ((GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    }

    ASSERT_TRUE(qv::os::replace_file(target, "copied", {".settings.toml.tmp", true}));
    EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(qv::testing::read_file(target), "copied");

    // The target is still hidden from the step before, so a clear bit afterwards shows that
    // default options do not carry attributes over.
    ASSERT_TRUE(qv::os::replace_file(target, "plain", {}));
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(ReplaceFileWin, AReadOnlyTargetFailsAtOnceAndStays) {
    TempDir dir;
    fs::path target = dir / "settings.toml";
    qv::testing::write_file(target, "old");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    DWORD started = GetTickCount();
    qv::base::Status result = qv::os::replace_file(target, "new", {".settings.toml.tmp", true});
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 0x20, or 32 ms.
    DWORD took = GetTickCount() - started;
    // Made writable again before any check can leave the test, so that the file can be deleted on
    // every way out.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (result) GTEST_SKIP() << "this system renames over a read-only file (Wine)";
    // No second of retries: a read-only target will not change its mind.
    EXPECT_LT(took, 900u);
    EXPECT_EQ(qv::testing::read_file(target), "old");
    // The temporary name was chosen in the options, so the test knows which leftover to look for.
    EXPECT_FALSE(fs::exists(dir / ".settings.toml.tmp"));
}

}  // namespace

TEST(PrivateFileWin, NewAndReplacedFilesAreOwnerOnly) {
    TempDir dir;
    ASSERT_TRUE(qv::os::create_private_file(dir / "mcp.json", "{}"));
    qv::os::ReplaceOptions options;
    options.temporary_name = ".grant.json.tmp";
    options.owner_only = true;
    // No grant.json exists yet, so this also covers a replacement that has to create its target.
    ASSERT_TRUE(qv::os::replace_file(dir / "grant.json", "{}", options));
    for (const char* name : {"mcp.json", "grant.json"}) {
        std::wstring dacl = dacl_text(dir / name);
        std::string shown(dacl.begin(), dacl.end());
        for (const wchar_t* group : {L";WD)", L";BU)", L";AU)", L";IU)"}) {
            EXPECT_EQ(dacl.find(group), std::wstring::npos) << name << ": " << shown;
        }
        // "D:P" marks a list protected from inheritance. Entries on a file carry no OICI flags,
        // since nothing inherits from a file: "(A;;FA;;;SY)" here against "(A;OICI;FA;;;SY)" on a
        // folder.
        if (dacl.rfind(L"D:P", 0) == 0) {
            EXPECT_NE(dacl.find(L"(A;;FA;;;SY)"), std::wstring::npos) << shown;
            EXPECT_NE(dacl.find(L"(A;;FA;;;BA)"), std::wstring::npos) << shown;
        }
    }
    // Nothing may stand at the path of a new private file.
    EXPECT_FALSE(qv::os::create_private_file(dir / "mcp.json", "again"));
    // The refused call must not have truncated or rewritten the file either.
    EXPECT_EQ(qv::testing::read_file(dir / "mcp.json"), "{}");
}

TEST(RemoveTreeWin, ReadOnlyFilesAndFoldersGo) {
    TempDir dir;
    fs::path tree = dir / "tree";
    fs::create_directories(tree / "locked" / "below");
    qv::testing::write_file(tree / "locked" / "below" / "ro.txt", "1");
    qv::testing::write_file(tree / "ro.txt", "2");
    // Windows refuses to delete a read-only file, so removal has to deal with the attribute at the
    // top, two levels down and on a folder.
    ASSERT_TRUE(SetFileAttributesW((tree / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((tree / "locked" / "below" / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((tree / "locked").c_str(), FILE_ATTRIBUTE_READONLY));
    qv::testing::write_file(dir / "beside.txt", "stays");

    qv::base::Status removed = qv::os::remove_tree(tree);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(dir / "beside.txt"));
}

TEST(RemoveTreeWin, AFolderLinkGoesAndItsTargetStays) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    qv::testing::write_file(dir / "outside" / "keep.txt", "keep");
    fs::create_directories(dir / "tree");
    const fs::path link = dir / "tree" / "to-outside";
    if (!CreateSymbolicLinkW(link.c_str(), (dir / "outside").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "cannot make a folder link here: error " << GetLastError();
    }
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no folder link came into being here (Wine only pretends to make one)";
    }
    // The kind is that of the link itself, not of the folder it leads to.
    EXPECT_EQ(qv::os::entry_kind(link).value(), qv::os::EntryKind::link);
    qv::base::Status removed = qv::os::remove_tree(dir / "tree");
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // A removal that walked through the link would have deleted this file.
    EXPECT_EQ(qv::testing::read_file(dir / "outside" / "keep.txt"), "keep");
}

TEST(ReadFileWin, OnlyAPathWhereNothingStandsReadsAsNoFile) {
    struct Case {
        DWORD code;
        bool missing;
    };
    // Just the two "not found" codes mean absence. With the others something may well stand at the
    // path, and calling it missing would let a caller treat existing content as none.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, true},   {ERROR_PATH_NOT_FOUND, true},    {ERROR_SHARING_VIOLATION, false},
        {ERROR_LOCK_VIOLATION, false},  {ERROR_ACCESS_DENIED, false},    {ERROR_INVALID_DRIVE, false},
        {ERROR_BAD_NETPATH, false},     {ERROR_BAD_NET_NAME, false},     {ERROR_TOO_MANY_OPEN_FILES, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::os::is_missing_file(static_cast<int>(c.code)), c.missing) << c.code;
    }
}

// Another program holds the file without read sharing. (A lock on its bytes, which fails the
// read with ERROR_LOCK_VIOLATION, keeps out only other processes under Wine.)
TEST(ReadFileWin, AFileHeldByAnotherProgramIsAFailedReadNotAMissingFile) {
    TempDir dir;
    const fs::path path = dir / "history.json";
    qv::testing::write_file(path, "[]");
    // Share mode 0 makes every later open fail while this handle lives, even from the same
    // process.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // There are three outcomes: an error, an empty optional for no file, or the content. The
    // message below tells the two wrong ones apart.
    auto read = qv::os::read_file_if_exists(path);
    ASSERT_FALSE(read) << "read as " << (read->has_value() ? "the file" : "no file");
    // 32 is ERROR_SHARING_VIOLATION, one of the codes that must not count as a missing file.
    EXPECT_NE(read.error().message.find("(os error 32)"), std::string::npos) << read.error().message;

    // Read for a change, it is tried again and read once the holder lets go.
    int pauses = 0;
    qv::os::ReadRetry retry;
    // Stands in for the real wait, so the test does not sleep. The first two pauses leave the file
    // held; the third closes the handle and the next try succeeds, hence exactly 3 pauses. The
    // exchange marks the handle as closed, so it is not closed twice.
    retry.pause = [&](std::chrono::milliseconds) {
        if (++pauses == 3) CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
    };
    auto patient = qv::os::read_file_for_update(path, retry);
    // Still open only if fewer than three pauses came. It is closed before the assertion, which
    // may leave the test.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_TRUE(patient) << patient.error().message;
    EXPECT_EQ(patient->value_or("none"), "[]");
    EXPECT_EQ(pauses, 3);
}

// The text and file exports under Wine, with the platform's real code-page
// converters, real files and folders, and the real shell copy.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "posio/util.h"

namespace {

// A byte pattern that no conversion writes, to show where writing stopped.
const unsigned char kFill = 0xAA;

// The process id in the name keeps simultaneous runs apart, and the leaf keeps the tests of one
// run apart. GetTempPathW returns a path that ends in a backslash, so none is added here.
std::wstring temp_dir(const wchar_t* leaf) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring dir = std::wstring(base) + L"posio-util-" + std::to_wstring(GetCurrentProcessId()) +
                       L"-" + leaf;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

void write_file(const std::wstring& path, const char* text) {
    // Binary mode stores "\r\n" as the two bytes given, which the length test relies on. The text
    // ends at its first NUL, because fputs stops there.
    FILE* f = _wfopen(path.c_str(), L"wb");
    // A fatal assertion leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

// A file that cannot be opened gives "<missing>", so the caller's comparison fails with a readable
// text.
std::string read_file(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return "<missing>";
    std::string s;
    // An int, because fgetc returns EOF outside the range of a byte; in a char, 0xFF could look
    // like the end.
    int c;
    while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
    fclose(f);
    return s;
}

// A shell list: the names, each terminated, and one more NUL.
std::wstring shell_list(const std::wstring& name) { return name + std::wstring(1, L'\0'); }

void remove_tree(const std::wstring& dir) {
    // Kept in a variable because op.pFrom is a bare pointer into it and must stay valid until the
    // shell call returns.
    std::wstring from = shell_list(dir);
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No progress window, question or error box may appear, since nobody would be there to answer
    // it.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

}  // namespace

TEST(Conversions, WideToCp936WritesTheBytesAndOneNul) {
    // The len column counts bytes, not characters: "LPT1 " is 5 bytes and three Chinese characters
    // take 2 each, which makes 11.
    const struct { const wchar_t* src; const char* bytes; size_t len; } cases[] = {
        {L"COM1:", "COM1:", 5},
        {L"", "", 0},
        {L"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", 4},
        {L"LPT1 \u6253\u5370\u673A", "LPT1 \xB4\xF2\xD3\xA1\xBB\xFA", 11},
        {L"\u20AC", "\x80", 1},   // euro sign: one byte in 936
        {L"a\u00E9", "a\xA8\xA6", 3},
        {L"\u0E01", "?", 1},        // Thai: not in 936, becomes the default character
    };
    for (const auto& c : cases) {
        char dst[32];
        // Filling first makes untouched bytes recognisable. The longest case has its terminator at
        // index 11 and its check byte at 12, well within the 32.
        memset(dst, kFill, sizeof dst);
        wchar2cp936(c.src, dst);
        EXPECT_EQ(std::string(dst, c.len), std::string(c.bytes, c.len));
        EXPECT_EQ(dst[c.len], '\0');
        EXPECT_EQ(static_cast<unsigned char>(dst[c.len + 1]), kFill) << "written beyond the terminator";
    }
}

TEST(Conversions, Cp936ToWideTerminatesRightAfterTheText) {
    // Here len counts wide characters: five bytes in the third case become four. Its literal is
    // split before the c, which would otherwise be read as one more digit of the hex escape.
    const struct { const char* src; const wchar_t* text; size_t len; } cases[] = {
        {"\xD6\xD0", L"\u4E2D", 1},
        {"COM1", L"COM1", 4},
        {"ab\xD6\xD0" "c", L"ab\u4E2Dc", 4},
        {"", L"", 0},
    };
    for (const auto& c : cases) {
        wchar_t dst[16];
        // wmemset counts wide characters, so 16 covers the whole array.
        wmemset(dst, 0xAAAA, 16);
        char2wchar936(c.src, dst);
        EXPECT_EQ(std::wstring(dst, c.len), std::wstring(c.text, c.len));
        EXPECT_EQ(dst[c.len], L'\0');
        EXPECT_EQ(dst[c.len + 1], 0xAAAA) << "written beyond the terminator";
    }
}

TEST(Conversions, NullArgumentsAreRefusedWithAnEmptyResult) {
    char narrow[4] = {'x', 'x', 'x', 0};
    wchar2cp936(nullptr, narrow);
    EXPECT_EQ(narrow[0], '\0');
    // Set back to a non-zero value, so that the next call has to write the terminator itself to
    // pass.
    narrow[0] = 'x';
    wchar2Ansi(nullptr, narrow);
    EXPECT_EQ(narrow[0], '\0');
    wchar_t wide[4] = {L'x', L'x', 0, 0};
    char2wchar936(nullptr, wide);
    EXPECT_EQ(wide[0], L'\0');
    // With no destination there is nothing to compare; these three calls pass by returning without
    // a crash.
    wchar2cp936(L"abc", nullptr);
    wchar2Ansi(L"abc", nullptr);
    char2wchar936("abc", nullptr);
    EXPECT_EQ(UTF8_To_string(nullptr), nullptr);
    EXPECT_EQ(unsignedChar2WCHAR(0x12, nullptr), nullptr);
}

// The ANSI code page is the process's: the plain run has 1252 (a C locale),
// the second run of this program has 936 (a Chinese locale, in a prefix of
// its own). POSIO_EXPECT_ACP says which one the run was started for, so a
// run cannot silently test the other code page.
class Locale : public ::testing::Test {
protected:
    // A fatal failure or a skip here keeps the test body from running, so the tests below may
    // treat whatever is not 936 as 1252.
    void SetUp() override {
        const char* want = std::getenv("POSIO_EXPECT_ACP");
        const char* harness = std::getenv("POSIO_HARNESS");
        // Under the harness a missing expectation is a failure. In a run by hand with neither
        // variable set, the tests simply use the code page they find.
        if (harness && *harness) {
            ASSERT_TRUE(want && *want) << "the harness did not say which code page the run is for";
        }
        if (want && *want) {
            ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(want))) << "locale of the run";
        }
        acp = GetACP();
        if (acp != 936 && acp != 1252) GTEST_SKIP() << "ANSI code page " << acp << " has no expectations here";
    }
    UINT acp = 0;
};

TEST_F(Locale, Utf8ToAnsiGivesTheCodePagesForm) {
    // One input can differ in length as well as in bytes: U+00E9 takes two bytes in 936 and one in
    // 1252, while U+4E2D has no place in 1252 and becomes a question mark.
    const struct { const char* utf8; const char* ansi936; const char* ansi1252; } cases[] = {
        {"\xE4\xB8\xAD", "\xD6\xD0", "?"},            // U+4E2D
        {"COM1", "COM1", "COM1"},
        {"", "", ""},
        {"caf\xC3\xA9", "caf\xA8\xA6", "caf\xE9"},    // U+00E9
        {"\xE2\x82\xAC", "\x80", "\x80"},             // euro sign
        {"a\xFF" "b", "a?b", "a?b"},                  // invalid UTF-8 is replaced
    };
    for (const auto& c : cases) {
        const char* want = acp == 936 ? c.ansi936 : c.ansi1252;
        // The caller owns the returned buffer and hands it back through ReleasePointer once the
        // checks are done.
        char* got = UTF8_To_string(c.utf8);
        ASSERT_NE(got, nullptr);
        size_t n = strlen(want);
        EXPECT_EQ(std::string(got), std::string(want)) << c.utf8;
        EXPECT_EQ(got[n + 1], '\0') << "the spare byte after the terminator";
        ReleasePointer(got);
    }
}

TEST_F(Locale, WideToAnsi) {
    char dst[16];
    memset(dst, kFill, sizeof dst);
    wchar2Ansi(L"\u4E2D1", dst);
    EXPECT_STREQ(dst, acp == 936 ? "\xD6\xD0" "1" : "?1");
    // In 936 the text is 3 bytes, so its terminator is at index 3 and the first untouched byte at
    // 4; in 1252 "?1" moves both down by one.
    EXPECT_EQ(static_cast<unsigned char>(dst[acp == 936 ? 4 : 3]), kFill);
}

TEST_F(Locale, ChineseOsFollowsTheDefaultLanguage) {
    EXPECT_EQ(isChineseOs(), acp == 936 ? 1 : 0) << std::hex << GetSystemDefaultLangID();
    EXPECT_EQ(GetSystemDefaultLangID(), acp == 936 ? 0x0804 : 0x0409);
}

TEST(HexAndDigits, ThroughTheExports) {
    // Null fails all three checks and the empty string passes all three. The integer check allows
    // one leading minus, so "-0" passes, but "--1" and "+1" do not.
    const struct { const char* s; int visible, digit, integer; } cases[] = {
        {nullptr, 0, 0, 0}, {"", 1, 1, 1}, {"~", 1, 0, 0}, {"a\tb", 0, 0, 0}, {"\x7f", 0, 0, 0},
        {"\xe9", 0, 0, 0}, {"-", 1, 0, 0}, {"-0", 1, 0, 1}, {"--1", 1, 0, 0}, {"+1", 1, 0, 0},
        {"1.5", 1, 0, 0}, {"12-", 1, 0, 0}, {"0815", 1, 1, 1},
    };
    for (const auto& c : cases) {
        std::string what = c.s ? c.s : "null";
        EXPECT_EQ(strIsVisible(c.s), c.visible) << what;
        EXPECT_EQ(strIsDigit(c.s), c.digit) << what;
        EXPECT_EQ(strIsRealDigit(c.s), c.integer) << what;
    }
    const struct { char c; unsigned char v; } hex[] = {{'F', 15}, {'f', 15}, {'7', 7}, {'g', 0}, {'A', 10}};
    for (const auto& h : hex) EXPECT_EQ(wchar2UnsigedChar(h.c), h.v) << h.c;
    // The counter is wider than the 16-bit wchar_t, which would wrap to 0 after 0xFFFF and never
    // end the loop. ASSERT stops at the first wrong value.
    for (unsigned c = 0; c <= 0xFFFF; ++c)
        ASSERT_EQ(wcharIsDigit(static_cast<wchar_t>(c)), c >= 0x30 && c <= 0x39 ? 1 : 0) << std::hex << c;
}

TEST(HexAndDigits, HexAppendIsBoundedBy260) {
    // The four extra elements behind the limit catch a write that goes past it.
    wchar_t dst[POSIO_UTIL_TEXT_CHARS + 4];
    wmemset(dst, 0xAAAA, POSIO_UTIL_TEXT_CHARS + 4);
    wcscpy(dst, L"AB");
    EXPECT_EQ(unsignedChar2WCHAR(0x0A, dst), dst);
    EXPECT_STREQ(dst, L"AB0a");
    EXPECT_STREQ(unsignedChar2WCHAR(0xFF, dst), L"AB0aff");

    // 258 characters leave room for one digit and the terminator.
    wmemset(dst, L'x', 258);
    // wmemset writes no terminator, and the append needs one to find the end of the text.
    dst[258] = 0;
    // 0xC3 would add "c3", but the c takes index 258 and the terminator needs 259, so the 3 is
    // dropped.
    unsignedChar2WCHAR(0xC3, dst);
    EXPECT_EQ(dst[258], L'c');
    EXPECT_EQ(dst[259], L'\0');
    for (int i = 260; i < POSIO_UTIL_TEXT_CHARS + 4; ++i) EXPECT_EQ(dst[i], 0xAAAA) << i;
}

TEST(HexAndDigits, MyStrncpyCopiesExactlyCount) {
    // Count 3 copies a, b and the NUL, while count 2 leaves the result without a terminator of its
    // own. Zero and negative counts write nothing.
    const struct { int count; const char* after; } cases[] = {
        {0, "zzzzz"}, {-3, "zzzzz"}, {3, "ab\0zz"}, {2, "abzzz"},
    };
    for (const auto& c : cases) {
        char dst[6] = "zzzzz";
        EXPECT_EQ(myStrncpy(dst, "ab", c.count), dst);
        // memcmp looks at all 6 bytes; a string comparison would stop at the copied NUL and miss
        // changes behind it.
        EXPECT_EQ(0, memcmp(dst, c.after, 6)) << c.count;
    }
}

TEST(Files, FileLengthLeavesTheStreamAtItsStart) {
    std::wstring dir = temp_dir(L"len");
    const struct { const char* text; long long len; } cases[] = {{"", 0}, {"hello", 5}, {"a\r\nb", 4}};
    for (const auto& c : cases) {
        std::wstring path = dir + L"\\f.bin";
        write_file(path, c.text);
        FILE* f = _wfopen(path.c_str(), L"rb");
        ASSERT_NE(f, nullptr);
        if (c.len > 1) fgetc(f);  // start somewhere else than the start
        EXPECT_EQ(GetFileLen(f), c.len);
        EXPECT_EQ(ftell(f), 0L);
        // Reading the first byte again shows that the stream really is at its start; an empty file
        // gives EOF instead.
        EXPECT_EQ(fgetc(f), c.len ? static_cast<unsigned char>(c.text[0]) : EOF);
        fclose(f);
    }
    EXPECT_EQ(GetFileLen(nullptr), -1);
    remove_tree(dir);
}

TEST(Files, ExistenceOfFilesAndFolders) {
    std::wstring dir = temp_dir(L"exist");
    write_file(dir + L"\\a.txt", "a");
    EXPECT_EQ(FileIsExist(dir.c_str()), 1);
    EXPECT_EQ(FileIsExist((dir + L"\\").c_str()), 1);
    EXPECT_EQ(FileIsExist((dir + L"\\a.txt").c_str()), 1);
    EXPECT_EQ(FileIsExist((dir + L"\\missing.txt").c_str()), 0);
    EXPECT_EQ(FileIsExist(nullptr), 0);
    remove_tree(dir);
    // This also confirms the clean-up, because remove_tree does not report a failed delete.
    EXPECT_EQ(FileIsExist(dir.c_str()), 0);
}

// Counts the visible top-level windows of this process while it runs: a
// dialog of the shell copy would be one (the run has a display).
class WindowWatch {
public:
    WindowWatch() : thread_([this] { run(); }) {}
    ~WindowWatch() { stop(); }
    int stop() {
        done_ = true;
        // After the first join the thread is no longer joinable, so the destructor can call stop()
        // again. It has to, for tests that end early: destroying a joinable std::thread ends the
        // program.
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    static BOOL CALLBACK each(HWND w, LPARAM p) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(w)) {
            ++reinterpret_cast<WindowWatch*>(p)->seen_;
            // Closing the window lets a blocked copy return, so the test fails instead of hanging.
            // A window that stays open is counted again on the next pass, so the result means zero
            // or not zero, not a number of windows.
            PostMessageW(w, WM_CLOSE, 0, 0);
        }
        return TRUE;
    }
    void run() {
        while (!done_) {
            EnumWindows(each, reinterpret_cast<LPARAM>(this));
            Sleep(10);
        }
    }
    std::atomic<bool> done_{false};
    std::atomic<int> seen_{0};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread reads done_ and seen_ as soon as it starts.
    std::thread thread_;
};

TEST(Files, CopyDirFilesCopiesAFolderSilently) {
    std::wstring src = temp_dir(L"copy-src");
    std::wstring dst = temp_dir(L"copy-dst");
    CreateDirectoryW((src + L"\\sub").c_str(), nullptr);
    write_file(src + L"\\one.txt", "first");
    write_file(src + L"\\sub\\two.txt", "second");
    write_file(dst + L"\\one.txt", "old");  // overwritten without a question

    WindowWatch watch;
    // The "\*" selects what is in the source folder, so one.txt lands directly in the target and
    // not under a copy-src folder.
    std::wstring from = shell_list(src + L"\\*");
    std::wstring to = shell_list(dst + L"\\new");  // missing folder: made without asking
    // The destination is the first argument and the source the second.
    EXPECT_EQ(copyDirFiles(to.c_str(), from.c_str()), 1);
    std::wstring to_old = shell_list(dst);
    EXPECT_EQ(copyDirFiles(to_old.c_str(), from.c_str()), 1);
    EXPECT_EQ(watch.stop(), 0) << "the shell copy showed a window";

    EXPECT_EQ(read_file(dst + L"\\new\\one.txt"), "first");
    EXPECT_EQ(read_file(dst + L"\\new\\sub\\two.txt"), "second");
    EXPECT_EQ(read_file(dst + L"\\one.txt"), "first");
    remove_tree(src);
    remove_tree(dst);
}

TEST(Files, CopyDirFilesFromAMissingSourceFailsWithoutADialog) {
    std::wstring dst = temp_dir(L"copy-missing");
    WindowWatch watch;
    std::wstring from = shell_list(dst + L"\\no-such-folder");
    std::wstring to = shell_list(dst + L"\\out");
    EXPECT_EQ(copyDirFiles(to.c_str(), from.c_str()), 0);
    EXPECT_EQ(copyDirFiles(nullptr, from.c_str()), 0);
    EXPECT_EQ(copyDirFiles(to.c_str(), nullptr), 0);
    EXPECT_EQ(watch.stop(), 0) << "a dialog was shown";
    // A refused copy must not leave an empty target folder behind.
    EXPECT_EQ(FileIsExist((dst + L"\\out").c_str()), 0);
    remove_tree(dst);
}

// Registry strings against keys this test makes under HKLM of the run's
// prefix, and the system-information exports: live, through Wine's own
// per-program Windows versions, and through the version-source seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness_env.h"
#include "posio/util.h"
#include "util/sysinfo.h"

namespace {

// ---- registry -----------------------------------------------------------

class Registry : public ::testing::Test {
protected:
    // Makes an empty key for each test, with the process id in its name so that two runs at the
    // same time do not share one. If creation fails, googletest skips the test body but still
    // calls TearDown.
    void SetUp() override {
        sub = L"SOFTWARE\\posio-util-test-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
    }
    // The handle is closed first, then the tree goes. The last call removes the key itself in case
    // it is still there; the results are not checked, because a key already gone is fine.
    void TearDown() override {
        RegCloseKey(key);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, sub.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, sub.c_str());
    }
    // bytes is stored as given, without adding or checking a terminator, which lets tests store
    // unterminated and empty data. The ASSERT inside a helper leaves only the helper: the test is
    // marked as failed but goes on.
    void put(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    std::wstring sub;
    HKEY key = nullptr;
};

// Stores values of different shapes, then reads them through getRegStr into buffers with known
// earlier content. The result is 1 whenever the key opens, even if the value is missing; in that
// case the buffer keeps its text. An existing empty value does replace the old text.
TEST_F(Registry, GetRegStrDeliversTheValueTerminated) {
    // With its terminator this takes 602 bytes, more than the 520 that 260 characters hold.
    std::wstring long_text(300, L'7');
    // Sizes are in bytes: two characters and the terminator make 6. "NoNul" below also passes 6,
    // but for three characters, so its terminator is not stored.
    put(L"Timeout", REG_SZ, L"90", 6);
    put(L"Empty", REG_SZ, L"", 0);
    put(L"EmptyWithNul", REG_SZ, L"", 2);
    put(L"NoNul", REG_SZ, L"123", 6);
    put(L"Expand", REG_EXPAND_SZ, L"%WINDIR%\\x", 22);
    put(L"Long", REG_SZ, long_text.c_str(), static_cast<DWORD>((long_text.size() + 1) * 2));
    // In memory this is the two characters 0x0012 and 0x0034. Neither is zero, so the position of
    // the terminator after them can be checked.
    DWORD dw = 0x00340012;
    put(L"Dword", REG_DWORD, &dw, 4);

    const struct { const wchar_t* name; const wchar_t* before; std::wstring after; } cases[] = {
        {L"Timeout", L"", L"90"},
        {L"Empty", L"old text", L""},
        {L"EmptyWithNul", L"old text", L""},
        {L"NoNul", L"", L"123"},
        {L"NoNul", L"old text", L"123"},
        {L"Expand", L"", L"%WINDIR%\\x"},          // not expanded
        {L"Long", L"", std::wstring(259, L'7')},  // cut, terminated within 260
        {L"Missing", L"", L""},
        {L"Missing", L"keep", L"keep"},           // untouched
    };
    for (const auto& c : cases) {
        // The buffer is larger than the 260 characters getRegStr may use, and the marker right
        // behind them shows a write beyond the limit.
        wchar_t buf[POSIO_UTIL_TEXT_CHARS + 2] = {};
        buf[POSIO_UTIL_TEXT_CHARS] = 0xAAAA;
        wcscpy(buf, c.before);
        EXPECT_EQ(getRegStr(sub.c_str(), c.name, buf), 1) << c.name;
        EXPECT_EQ(std::wstring(buf), c.after) << c.name;
        EXPECT_EQ(buf[POSIO_UTIL_TEXT_CHARS], 0xAAAA) << c.name << ": written past 260 characters";
    }

    // A REG_DWORD lands as its four bytes.
    wchar_t buf[POSIO_UTIL_TEXT_CHARS] = {};
    EXPECT_EQ(getRegStr(sub.c_str(), L"Dword", buf), 1);
    EXPECT_EQ(memcmp(buf, &dw, 4), 0);
    // Four bytes are two characters, so the end belongs at index 2.
    EXPECT_EQ(buf[2], L'\0');
}

// A key that does not open gives 0, unlike a missing value in an existing key, which gives 1. Null
// for the key or the buffer gives 0 as well.
TEST_F(Registry, MissingKeyGivesZeroAndLeavesTheBufferAlone) {
    wchar_t buf[POSIO_UTIL_TEXT_CHARS] = L"keep";
    std::wstring missing = sub + L"\\missing";
    EXPECT_EQ(getRegStr(missing.c_str(), L"Timeout", buf), 0);
    EXPECT_STREQ(buf, L"keep");
    EXPECT_EQ(getRegStr(nullptr, L"Timeout", buf), 0);
    EXPECT_EQ(getRegStr(sub.c_str(), L"Timeout", nullptr), 0);
}

TEST_F(Registry, SetRegStrWritesTheTextWithItsTerminator) {
    EXPECT_EQ(setRegStr(sub.c_str(), L"Name", L"abc"), 1);
    // size is in bytes: the 32 characters of data. The query replaces it with the size of the
    // stored value.
    DWORD type = 0, size = 64;
    wchar_t data[32] = {};
    ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Three characters and the terminator, two bytes each.
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(data, L"abc");

    EXPECT_EQ(setRegStr(sub.c_str(), L"Name", L""), 1);
    // Has to be set again, as the query before left 8 in it.
    size = 64;
    ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    // An empty text is stored as its terminator alone, not as a value of zero bytes.
    EXPECT_EQ(size, 2u);

    // Null value: the key opens, nothing is written.
    EXPECT_EQ(setRegStr(sub.c_str(), L"Nothing", nullptr), 1);
    // Without output pointers the query only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key, L"Nothing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // Round trip through both exports.
    EXPECT_EQ(setRegStr(sub.c_str(), L"Trip", L"TransmissionRetryTimeout 90"), 1);
    wchar_t buf[POSIO_UTIL_TEXT_CHARS] = {};
    EXPECT_EQ(getRegStr(sub.c_str(), L"Trip", buf), 1);
    EXPECT_STREQ(buf, L"TransmissionRetryTimeout 90");
}

// setRegStr opens an existing key and does not create one, so a wrong path gives 0 and leaves no
// trace in the registry.
TEST_F(Registry, SetRegStrCreatesNoKey) {
    std::wstring missing = sub + L"\\missing";
    EXPECT_EQ(setRegStr(missing.c_str(), L"Name", L"abc"), 0);
    HKEY k = nullptr;
    // The open is expected to fail, so k stays without a handle to close.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, missing.c_str(), 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(setRegStr(nullptr, L"Name", L"abc"), 0);
}

// ---- system information ----------------------------------------------------

TEST(SystemInfo, LiveVersionNameUnderWine) {
    // Wine's default for a program without its own setting: 6.1 workstation.
    wchar_t name[POSIO_UTIL_TEXT_CHARS];
    // Fills the array with a marker, so that characters written after the terminator can be seen.
    wmemset(name, 0xAAAA, POSIO_UTIL_TEXT_CHARS);
    EXPECT_EQ(getOsName(name), 1);
    EXPECT_STREQ(name, L"Microsoft Windows 7");
    // The name has 19 characters and its terminator is at index 19, so index 20 is the first that
    // must be unchanged.
    EXPECT_EQ(name[20], 0xAAAA) << "written past the name";
    EXPECT_EQ(getOsName(nullptr), 0);
    // Asks the real source directly, because the name for 6.1 does not depend on these two
    // answers.
    posio::util::PlatformVersionSource platform;
    EXPECT_EQ(platform.true_major(), 6u);
    EXPECT_EQ(platform.server_r2(), 0);
}

// Version records given through the seam, where the platform cannot be
// made to report them (a failed query, 6.3 and 10.0 without a manifest).
class GivenVersion : public posio::util::OsVersionSource {
public:
    // ok decides whether read succeeds, r is the record it delivers, and major is the answer to
    // true_major.
    GivenVersion(bool ok, posio::util::OsVersionRecord r, std::uint32_t major) : ok_(ok), rec_(r), major_(major) {}
    // On failure *out stays as the caller had it.
    bool read(posio::util::OsVersionRecord* out) override {
        if (ok_) *out = rec_;
        return ok_;
    }
    std::uint32_t true_major() override { return major_; }
    int server_r2() override { return 0; }

private:
    bool ok_;
    posio::util::OsVersionRecord rec_;
    std::uint32_t major_;
};

// Separates the two outcomes that leave the buffer alone: a failed query gives 0, while a version
// without a name, such as 6.3, still gives 1. A true major of 0 for 6.2 leads to Windows 8, not to
// an error.
TEST(SystemInfo, VersionNameThroughTheSeam) {
    const struct { bool ok; posio::util::OsVersionRecord rec; std::uint32_t major; int rc; const wchar_t* name; } cases[] = {
        {false, {6, 1, 2, 1, 0}, 6, 0, L"keep"},                  // query failed: untouched
        {true, {6, 3, 2, 1, 9}, 6, 1, L"keep"},                   // no name: untouched
        {true, {10, 0, 2, 1, 9}, 10, 1, L"Unknow OS"},
        {true, {6, 2, 2, 1, 9}, 10, 1, L"Microsoft Windows 10"},
        {true, {6, 2, 2, 1, 0}, 0, 1, L"Microsoft Windows 8"},
        {true, {6, 2, 2, 3, 9}, 10, 1, L"Microsoft Windows Server 2008 R2"},
        {true, {5, 2, 2, 1, 9}, 0, 1, L"Microsoft Windows XP Professional x64 Edition"},
    };
    for (const auto& c : cases) {
        GivenVersion src(c.ok, c.rec, c.major);
        // Each case starts with "keep", so an untouched buffer can be told from one that was
        // cleared.
        wchar_t name[POSIO_UTIL_TEXT_CHARS] = L"keep";
        EXPECT_EQ(posio::util::get_os_name(name, src), c.rc) << c.rec.major << "." << c.rec.minor;
        EXPECT_STREQ(name, c.name) << c.rec.major << "." << c.rec.minor;
    }
}

// The child side of WineVersions: reports getOsName of a copy of this
// program that Wine runs as another Windows version.
TEST(SystemInfo, DISABLED_ReportOsName) {
    const char* out = std::getenv("POSIO_UTIL_OSNAME_OUT");
    ASSERT_NE(out, nullptr);
    // This text reaches the file if getOsName writes no name, so the parent's comparison shows
    // that case plainly.
    wchar_t name[POSIO_UTIL_TEXT_CHARS] = L"(none)";
    int rc = getOsName(name);
    FILE* f = fopen(out, "wb");
    ASSERT_NE(f, nullptr);
    // Result and name, separated by one space and without a line end: exactly the form the parent
    // compares, for example "1 Microsoft Windows XP".
    fprintf(f, "%d %ls", rc, name);
    fclose(f);
}

// Wine runs a program as the Windows version set for its file name under
// HKCU\Software\Wine\AppDefaults; without a manifest it reports 6.2 for 8.1
// and 10, as Windows does, so the true major version must come from ntdll.
TEST(SystemInfo, NamesOfWindowsVersionsThatWineEmulates) {
    const struct { const wchar_t* version; const char* expect; } cases[] = {
        {L"win10", "1 Microsoft Windows 10"},
        {L"win81", "1 Microsoft Windows 8"},
        {L"win2003", "1 Microsoft Windows Server 2003"},
        {L"winxp", "1 Microsoft Windows XP"},
        {L"win98", "1 Microsoft Windows 98"},
    };
    wchar_t self[MAX_PATH], tmp[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    // Keeps what the second loop needs to wait for a child and remove its traces: the program
    // copy, its registry key, its output file and the process handles.
    struct Child { std::wstring exe, key; std::string out; PROCESS_INFORMATION pi; };
    std::vector<Child> kids;
    for (const auto& c : cases) {
        Child k;
        // The same file name is used for the copy and for its AppDefaults key; if they differed,
        // the version setting would not apply.
        std::wstring file = L"posio_osname_" + tag + L"_" + c.version + L".exe";
        // GetTempPathW returns a path that ends in a backslash, so the name is appended directly.
        k.exe = std::wstring(tmp) + file;
        k.key = L"Software\\Wine\\AppDefaults\\" + file;
        ASSERT_TRUE(CopyFileW(self, k.exe.c_str(), FALSE));
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, k.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The setting has to be in place before the process starts. The size counts the
        // terminator, in bytes.
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                       static_cast<DWORD>((wcslen(c.version) + 1) * 2));
        RegCloseKey(key);
        char out[MAX_PATH];
        // The child reads the path with getenv and opens it with fopen, so it is converted to the
        // narrow ANSI code page.
        WideCharToMultiByte(CP_ACP, 0, (k.exe + L".txt").c_str(), -1, out, MAX_PATH, nullptr, nullptr);
        k.out = out;
        // A child gets a copy of the environment when it is created, so the next round can change
        // this variable without disturbing children already running.
        SetEnvironmentVariableA("POSIO_UTIL_OSNAME_OUT", out);
        // The quotes keep a temporary path with spaces together as the first argument.
        std::wstring cmd = L"\"" + k.exe +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=SystemInfo.DISABLED_ReportOsName";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        // CreateProcessW may modify its command line, so it needs a writable buffer, not a
        // constant string.
        ASSERT_TRUE(CreateProcessW(k.exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &si, &k.pi));
        kids.push_back(k);
    }
    // Removes the variable from this process once the last child has its copy.
    SetEnvironmentVariableA("POSIO_UTIL_OSNAME_OUT", nullptr);
    // Children were added in the order of cases, and a failed ASSERT above would have ended the
    // test, so the index i fits both arrays.
    for (size_t i = 0; i < kids.size(); ++i) {
        Child& k = kids[i];
        EXPECT_EQ(WaitForSingleObject(k.pi.hProcess, 60000), WAIT_OBJECT_0);
        // Starts at a failing value, so a GetExitCodeProcess that does not deliver cannot pass for
        // success.
        DWORD code = 1;
        GetExitCodeProcess(k.pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(k.pi.hProcess);
        CloseHandle(k.pi.hThread);
        std::string got;
        // If the child wrote no file, got stays empty and the comparison below reports it.
        if (FILE* f = fopen(k.out.c_str(), "rb")) {
            char line[300] = {};
            size_t n = fread(line, 1, sizeof line - 1, f);
            got.assign(line, n);
            fclose(f);
        }
        EXPECT_EQ(got, cases[i].expect) << "as " << std::string(cases[i].version, cases[i].version + wcslen(cases[i].version));
        // The clean-up comes after the wait, as Windows does not delete the file of a running
        // program.
        DeleteFileA(k.out.c_str());
        DeleteFileW(k.exe.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, k.key.c_str());
    }
}

// Compares the wrapper with a direct call to GetNativeSystemInfo, then derives the expected
// architecture and bit count from the process itself, so the test holds for 32-bit and 64-bit
// builds.
TEST(SystemInfo, NativeInformationAndBits) {
    SafeGetNativeSystemInfo(nullptr);  // does nothing
    SYSTEM_INFO ours, direct;
    // The filling makes a field the wrapper leaves unset differ from the direct result.
    memset(&ours, 0xCC, sizeof ours);
    SafeGetNativeSystemInfo(&ours);
    GetNativeSystemInfo(&direct);
    EXPECT_EQ(ours.wProcessorArchitecture, direct.wProcessorArchitecture);
    EXPECT_EQ(ours.dwPageSize, direct.dwPageSize);
    EXPECT_EQ(ours.dwNumberOfProcessors, direct.dwNumberOfProcessors);
    // The harness's prefix is a 64-bit one: native x64, also for a 32-bit
    // program, which runs under WoW64 there; a 32-bit prefix is native x86.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    // A 64-bit program proves a 64-bit system; a 32-bit one shows it by running under WoW64.
    const bool native64 = sizeof(void*) == 8 || wow64;
    // The 64-bit requirement applies only where POSIO_HARNESS is set; elsewhere a 32-bit system is
    // accepted.
    if (!fixtures::harness_env("POSIO_HARNESS").empty()) {
        EXPECT_TRUE(native64);
    }
    EXPECT_EQ(direct.wProcessorArchitecture, native64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(GetSystemBits(), native64 ? 64 : 32);
}

// Zero selects the x86 name; the other values tried here, -1 included, select x64.
TEST(SystemInfo, DriverEnvironmentNames) {
    EXPECT_STREQ(getEnvironment(2), L"Windows x64");
    EXPECT_STREQ(getEnvironment(1), L"Windows x64");
    EXPECT_STREQ(getEnvironment(-1), L"Windows x64");
    EXPECT_STREQ(getEnvironment(0), L"Windows NT x86");
    // Compares the pointers, not the characters.
    EXPECT_EQ(getEnvironment(2), getEnvironment(1)) << "one constant, not a fresh copy";
}

// ---- privileges -------------------------------------------------------------

// The attributes of a privilege in a token, or -1 when the token lacks it.
long privilege_state(HANDLE token, const wchar_t* name) {
    LUID luid;
    // Other negative results tell failures apart from a privilege not held: -2 for a name the
    // system does not know, -3 for a failed token query. A held but disabled privilege gives 0.
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return -2;
    std::vector<BYTE> buf(8192);
    DWORD n = 0;
    if (!GetTokenInformation(token, TokenPrivileges, buf.data(), static_cast<DWORD>(buf.size()), &n)) return -3;
    auto* tp = reinterpret_cast<TOKEN_PRIVILEGES*>(buf.data());
    // A LUID identifies a privilege only by both halves together.
    for (DWORD i = 0; i < tp->PrivilegeCount; ++i)
        if (tp->Privileges[i].Luid.LowPart == luid.LowPart && tp->Privileges[i].Luid.HighPart == luid.HighPart)
            return static_cast<long>(tp->Privileges[i].Attributes);
    return -1;
}

std::vector<BYTE> all_privileges(HANDLE token) {
    std::vector<BYTE> buf(8192);
    DWORD n = 0;
    GetTokenInformation(token, TokenPrivileges, buf.data(), static_cast<DWORD>(buf.size()), &n);
    // Cut to the bytes delivered, so comparing two snapshots covers the count, the identifiers and
    // the attributes without the unused rest.
    buf.resize(n);
    return buf;
}

TEST(Privileges, UnknownNameGivesZeroAndLeavesTheTokenAlone) {
    HANDLE token;
    // Adjusting is what _SetPrivilege needs, querying what the snapshots need.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    auto before = all_privileges(token);
    EXPECT_EQ(_SetPrivilege(token, L"SeNoSuchPrivilege", 1), 0);
    EXPECT_EQ(_SetPrivilege(token, nullptr, 1), 0);
    // Byte-for-byte equality also catches a change to some other privilege.
    EXPECT_EQ(all_privileges(token), before);
    EXPECT_EQ(_SetPrivilege(nullptr, L"SeShutdownPrivilege", 1), 0) << "no token to adjust";
    CloseHandle(token);
}

// Calls the export through GetProcAddress, as a host loading the library at run time does, so the
// name in the export table is tested along with the function.
TEST(Privileges, EnableOnTheProcessTokenThroughTheDll) {
    // The host finds the switch under its decorated export name.
    HMODULE dll = LoadLibraryW(L"posio.dll");
    ASSERT_NE(dll, nullptr);
    using SetPrivilegeFn = int(__cdecl*)(HANDLE, const wchar_t*, int);
    // GetProcAddress returns a generic function pointer; the cast must match the real signature
    // and calling convention, or a 32-bit call would upset the stack.
    auto set = reinterpret_cast<SetPrivilegeFn>(reinterpret_cast<void*>(GetProcAddress(dll, "_SetPrivilege")));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetProcAddress(dll, "SetPrivilege"), nullptr);

    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    // This is the token of the test process itself, so the privilege stays enabled after the
    // handle is closed.
    EXPECT_EQ(set(token, L"SeShutdownPrivilege", 1), 1);
    EXPECT_TRUE(privilege_state(token, L"SeShutdownPrivilege") & SE_PRIVILEGE_ENABLED);
    CloseHandle(token);
    // set points into the library and must not be called after this.
    FreeLibrary(dll);
}

TEST(Privileges, SwitchingOffRemovesThePrivilegeForGood) {
    // On a copy of the process token: removal cannot be undone.
    HANDLE process, token;
    // TOKEN_DUPLICATE is the right DuplicateTokenEx needs on the source handle.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    ASSERT_TRUE(DuplicateTokenEx(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, nullptr, SecurityImpersonation,
                                 TokenPrimary, &token));
    // The copy is a token of its own and does not need the original handle.
    CloseHandle(process);
    // Makes sure the privilege is held at the start, enabled or not; without that the -1 checked
    // later would prove nothing about removal.
    ASSERT_GE(privilege_state(token, L"SeShutdownPrivilege"), 0);
    EXPECT_EQ(_SetPrivilege(token, L"SeShutdownPrivilege", 0), 1);
    EXPECT_EQ(privilege_state(token, L"SeShutdownPrivilege"), -1) << "still held";
    // Not held any more: the call itself succeeds, so the result is 1.
    EXPECT_EQ(_SetPrivilege(token, L"SeShutdownPrivilege", 1), 1);
    // Enabling again does not bring a removed privilege back, so a result of 1 does not prove that
    // the privilege is held.
    EXPECT_EQ(privilege_state(token, L"SeShutdownPrivilege"), -1);
    CloseHandle(token);
}

}  // namespace

// configLPT with the program's own dialog template and procedure, and the
// printer settings key of the Wine registry present and removed; the
// global-memory helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_watch.h"
#include "harness_env.h"
#include "lpt_dialog.h"
#include "posio/portconfig.h"

namespace {

const wchar_t kKeyPath[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// What the dialog procedure was handed with WM_INITDIALOG.
struct InitSeen {
    int calls = 0;
    LptDialogParam param = {1, 1, nullptr, 1};
    std::wstring name;
    HWND owner = reinterpret_cast<HWND>(1);
};
InitSeen g_init;
bool g_closeAtOnce = false;

INT_PTR CALLBACK test_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            ++g_init.calls;
            const auto* p = reinterpret_cast<const LptDialogParam*>(lp);
            g_init.param = *p;
            // The name lives in configLPT's frame: copy it now.
            g_init.name = p->portName ? p->portName : L"(null)";
            g_init.owner = GetWindow(dlg, GW_OWNER);
            if (g_closeAtOnce) EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                EndDialog(dlg, LOWORD(wp));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// Puts the printer settings key in the wanted state for one test and gives
// back afterwards what was there (a new prefix has no such key). Other test
// programs that use the key take the same ctest lock.
class PrinterKey {
public:
    PrinterKey() {
        HKEY k;
        existed_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &k) == ERROR_SUCCESS;
        if (!existed_) return;
        for (DWORD i = 0;; ++i) {
            Value v;
            wchar_t name[256];
            DWORD nameLen = 256, size = 0;
            if (RegEnumValueW(k, i, name, &nameLen, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
                break;
            v.name = name;
            v.data.resize(size);
            nameLen = 256;
            RegEnumValueW(k, i, name, &nameLen, nullptr, &v.type, v.data.data(), &size);
            saved_.push_back(v);
        }
        RegCloseKey(k);
    }
    ~PrinterKey() {
        remove();
        if (!existed_) return;
        HKEY k = create();
        for (const auto& v : saved_)
            RegSetValueExW(k, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        RegCloseKey(k);
    }
    void present(const wchar_t* timeout) {
        HKEY k = create();
        if (timeout)
            RegSetValueExW(k, L"TransmissionRetryTimeout", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(timeout),
                           static_cast<DWORD>((wcslen(timeout) + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(k, L"TransmissionRetryTimeout");
        RegCloseKey(k);
    }
    void remove() {
        // Only values are saved and given back: the key has no subkeys on
        // any system this runs on, and a key with subkeys would fail here.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKeyPath);
        HKEY k;
        EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &k), ERROR_SUCCESS);
    }

private:
    struct Value {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    static HKEY create() {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        return k;
    }
    bool existed_ = false;
    std::vector<Value> saved_;
};

// Runs configLPT with the test dialog, pressing OK from a second thread.
int run_shown(const wchar_t* name, dialogs::Seen* seen) {
    g_init = InitSeen();
    g_closeAtOnce = false;
    dialogs::Watcher w(IDOK);
    const int rc = configLPT(name, IDD_TEST_LPT, test_dialog_proc);
    *seen = w.join();
    return rc;
}

// Runs configLPT where no dialog may appear; one that does closes itself.
int run_hidden(const wchar_t* name) {
    g_init = InitSeen();
    g_closeAtOnce = true;
    return configLPT(name, IDD_TEST_LPT, test_dialog_proc);
}

}  // namespace

TEST(ConfigLPT, HandsTheDialogTheNameWithoutColonInTheParamRecord) {
    POSIO_NEED_ENV(display, "DISPLAY");
    PrinterKey key;
    key.present(L"90");
    const std::wstring n31(31, L'P');
    struct Case {
        std::wstring in, handed;
    } table[] = {
        {L"LPT7:", L"LPT7"}, {L"LPT7", L"LPT7"}, {L"LPT1::", L"LPT1:"},
        {L"", L""},          {n31, n31},         {n31 + L":", n31},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        dialogs::Seen seen;
        EXPECT_EQ(run_shown(c.in.c_str(), &seen), RC_OK);
        EXPECT_TRUE(seen.found);
        EXPECT_EQ(seen.caption, L"Parallel port test dialog");
        EXPECT_EQ(seen.owner, nullptr);
        EXPECT_EQ(g_init.calls, 1);
        EXPECT_EQ(g_init.param.reserved0, 0u);
        EXPECT_EQ(g_init.param.reserved1, 0u);
        EXPECT_EQ(g_init.param.reserved3, 0u);
        EXPECT_EQ(g_init.name, c.handed);
        EXPECT_EQ(g_init.owner, nullptr);
    }
}

TEST(ConfigLPT, RunsWhenTheKeyOpensWithOrWithoutTheValue) {
    POSIO_NEED_ENV(display, "DISPLAY");
    PrinterKey key;
    key.present(nullptr);
    dialogs::Seen seen;
    EXPECT_EQ(run_shown(L"LPT1:", &seen), RC_OK);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(g_init.calls, 1);
}

TEST(ConfigLPT, WithoutThePrinterSettingsKeyShowsNothingAndReturns516) {
    PrinterKey key;
    key.remove();
    EXPECT_EQ(run_hidden(L"LPT1:"), RC_LPT_TIMEOUT_SETTING);
    EXPECT_EQ(g_init.calls, 0);
    EXPECT_EQ(dialogs::find_own_dialog(), nullptr);
}

TEST(ConfigLPT, NamesThatDoNotFitAreRefusedWithoutADialog) {
    PrinterKey key;
    key.present(L"90");
    const std::wstring n32(32, L'P');
    for (const std::wstring& name : {n32, n32 + L":", std::wstring(31, L'P') + L"::"}) {
        EXPECT_EQ(run_hidden(name.c_str()), RC_LPT_OPEN) << name.size();
        EXPECT_EQ(g_init.calls, 0);
    }
    EXPECT_EQ(run_hidden(nullptr), RC_LPT_OPEN);
    EXPECT_EQ(g_init.calls, 0);
}

TEST(SplAlloc, BlocksAreZeroFilledFixedGlobalMemory) {
    for (unsigned size : {1u, 28u, 4096u, 65536u + 3}) {
        // Dirty a block of the same size first, so that reused memory shows.
        auto* dirty = static_cast<unsigned char*>(AllocSplMem(size));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xCC, size);
        EXPECT_EQ(FreeSplMem(dirty), 1);

        auto* p = static_cast<unsigned char*>(AllocSplMem(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(GlobalHandle(p), static_cast<HGLOBAL>(p));
        EXPECT_GE(GlobalSize(p), size);
        unsigned nonzero = 0;
        for (unsigned i = 0; i < size; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        EXPECT_EQ(FreeSplMem(p), 1);
    }
#ifndef _WIN64
    // Only a 32-bit process lacks the room: a 64-bit one gets (and would
    // fill) a real 4 GiB block.
    EXPECT_EQ(AllocSplMem(0xFFFFFFF0u), nullptr);
#endif
}

TEST(SplAlloc, StringCopies) {
    wchar_t* empty = AllocSplStr(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 2u);
    EXPECT_EQ(empty[0], L'\0');
    EXPECT_EQ(FreeSplStr(empty), 1);

    EXPECT_EQ(AllocSplStr(nullptr), nullptr);

    const wchar_t text[] = L"LPT1: \x4e2d\x6587";
    wchar_t* copy = AllocSplStr(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_EQ(GlobalSize(copy), sizeof text);
    EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
    EXPECT_EQ(FreeSplStr(copy), 1);
}

TEST(SplAlloc, FreeReportsWhetherTheAllocatorTookTheBlock) {
    EXPECT_EQ(FreeSplMem(AllocSplMem(16)), 1);
    EXPECT_EQ(FreeSplMem(nullptr), 1);
    // Memory that never came from the global allocator is refused.
    wchar_t local[8] = {};
    EXPECT_EQ(FreeSplMem(local), 0);
    EXPECT_EQ(FreeSplStr(local), 0);
}

// Wine's X11 driver waits up to 2 s for a window manager each time a
// managed window (one with a caption) closes, and the harness display has
// none. This program's windows are made unmanaged for its run, which costs
// the dialogs nothing but their decoration.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring app_key() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe = path;
    exe = exe.substr(exe.find_last_of(L"\\/") + 1);
    return L"Software\\Wine\\AppDefaults\\" + exe;
}

class UnmanagedWindows : public ::testing::Environment {
public:
    // Runs before any window exists, so before the driver reads its options.
    void SetUp() override {
        HKEY k;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (app_key() + L"\\X11 Driver").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(k, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
        RegCloseKey(k);
    }
    void TearDown() override {
        RegDeleteKeyW(HKEY_CURRENT_USER, (app_key() + L"\\X11 Driver").c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, app_key().c_str());
    }
};

::testing::Environment* const g_unmanaged =
    ::testing::AddGlobalTestEnvironment(new UnmanagedWindows);

}  // namespace

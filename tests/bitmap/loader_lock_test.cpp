// toSingleColorData called under the loader lock (a host DLL converting in
// its DllMain) must not wait for anything that another thread can hold
// while that thread needs the loader lock. The loading program runs as a
// child process, each run bounded by a generous wait: a hang fails the test
// (and the child is ended) instead of stalling the suite. The bound is far
// above the load's normal time (well under a second); it is not a timing
// check.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring program_beside_this_one(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

}  // namespace

TEST(ToSingleColorDataInDllMain, LoadsEveryRunWithAnIdlePoolWorker) {
    const std::wstring exe = program_beside_this_one(L"bitmap_loader_host.exe");
    for (int run = 0; run < 5; ++run) {
        std::wstring command = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << GetLastError();
        const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 0;
        if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "run " << run << ": the load did not end within 60 s";
        EXPECT_EQ(code, 0u) << "run " << run;
    }
}

// The program that loads dllmain_host.dll: its process's default thread
// pool already has a worker, idle, as in a host that used the pool before.
// It makes a 4000 x 3000 32-bit bitmap, loads the DLL (which converts the
// bitmap in its DllMain) and checks the dots. Exit code 0 when they are
// right; the test that starts it fails when it does not end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "bitmap/raster.h"

namespace {

VOID CALLBACK signal(PTP_CALLBACK_INSTANCE, PVOID event) { SetEvent(static_cast<HANDLE>(event)); }

}  // namespace

int main() {
    // A pool worker that has run once and now waits for work.
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!TrySubmitThreadpoolCallback(signal, ran, nullptr) || WaitForSingleObject(ran, 10000) != WAIT_OBJECT_0) {
        std::puts("no pool worker");
        return 2;
    }
    Sleep(50);

    const int w = 4000, h = 3000;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t seed = 7;
    for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    HBITMAP bitmap = CreateBitmap(w, h, 1, 32, px.data());
    if (!bitmap) return 2;
    wchar_t text[32];
    std::swprintf(text, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(bitmap)));
    SetEnvironmentVariableW(L"POSIO_TEST_BITMAP", text);

    HMODULE dll = LoadLibraryW(L"bitmap_dllmain_host.dll");
    if (!dll) {
        std::printf("LoadLibrary failed: %lu\n", GetLastError());
        return 3;
    }
    using Result = int (*)(const unsigned char**);
    auto result = reinterpret_cast<Result>(reinterpret_cast<void*>(GetProcAddress(dll, "dllmain_result")));
    const unsigned char* dots = nullptr;
    const int rc = result ? result(&dots) : -2;
    if (rc != 1 || !dots) {
        std::printf("toSingleColorData in DllMain returned %d\n", rc);
        return 4;
    }
    std::vector<std::uint8_t> want(static_cast<std::size_t>(w) * h);
    posio::raster::dots_plane32(px.data(), w, h, want.data());
    for (std::size_t i = 0; i < want.size(); ++i)
        if (dots[i] != want[i]) {
            std::printf("dot %zu differs\n", i);
            return 5;
        }
    return 0;
}

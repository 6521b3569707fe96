// A host DLL that converts a large picture in its DllMain, that is with the
// loader lock held: the picture is the 32-bit bitmap whose handle the
// loading program puts into POSIO_TEST_BITMAP. It is linked from the
// library's own objects with the system DLLs delay-loaded as posio.dll has
// them, so that its first GetDIBits still goes through the delay-load stub,
// which takes the loader lock. The seam delays the calling thread's first
// band, so that any other thread that would take part reaches the picture
// first.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "bitmap/bands.h"
#include "posio/bitmap.h"

namespace {

int g_result = -1;
std::vector<unsigned char>* g_dots = nullptr;

void convert() {
    wchar_t text[32] = {};
    if (!GetEnvironmentVariableW(L"POSIO_TEST_BITMAP", text, 32)) return;
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 16)));
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) != sizeof info) return;
    posio::bitmap::band_seams().beforeFirstBand = [] { Sleep(200); };
    g_dots = new std::vector<unsigned char>(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
    g_result = toSingleColorData(bitmap, &info, g_dots->data());
}

}  // namespace

// toSingleColorData's result in DllMain (-1: not called), and the dots.
extern "C" __declspec(dllexport) int dllmain_result(const unsigned char** dots) {
    *dots = g_dots ? g_dots->data() : nullptr;
    return g_result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) convert();
    return TRUE;
}

#include "util/system_dll.h"

#include <atomic>

namespace posio {
namespace {

constexpr const wchar_t* kFiles[] = {
#define POSIO_SYSTEM_DLL_FILE(name, file) file,
    POSIO_SYSTEM_DLLS(POSIO_SYSTEM_DLL_FILE)
#undef POSIO_SYSTEM_DLL_FILE
};
constexpr int kCount = sizeof kFiles / sizeof kFiles[0];

// Only success is remembered: a DLL the system refused is asked for again,
// which costs a failed LoadLibrary on a path that fails anyway.
std::atomic<bool> g_loaded[kCount];

}  // namespace

bool system_dll_ready(SystemDll dll) {
    const int i = static_cast<int>(dll);
    if (g_loaded[i].load(std::memory_order_acquire)) return true;
    // The reference is kept for good, as the delay-load helper keeps its
    // own: the DLL's functions may be called at any time from now on.
    if (!LoadLibraryW(kFiles[i])) return false;
    g_loaded[i].store(true, std::memory_order_release);
    return true;
}

int start_winsock(WORD version, WSADATA* data) {
    if (!system_dll_ready(SystemDll::Winsock)) return WSASYSNOTREADY;
    return WSAStartup(version, data);
}

}  // namespace posio

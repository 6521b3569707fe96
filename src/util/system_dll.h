// The system DLLs that posio.dll loads on the first call that needs one
// (cmake/delayload.cmake), not when the library itself is loaded. A call
// into such a DLL that the system cannot load raises an exception from the
// delay-load helper, which no host expects from a C call; so every path
// into one asks here first and, on false, fails as it would when the
// DLL's first function failed.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "util/system_dll_list.h"  // generated: POSIO_SYSTEM_DLLS

namespace posio {

// One name per DLL, in the order of the list in cmake/delayload.cmake
// (POSIO_DELAYED), where the DLLs, their files and these names are written.
enum class SystemDll {
#define POSIO_SYSTEM_DLL_NAME(name, file) name,
    POSIO_SYSTEM_DLLS(POSIO_SYSTEM_DLL_NAME)
#undef POSIO_SYSTEM_DLL_NAME
};

// True when dll is in the process (it is loaded now if need be, and then
// stays), so that its delay-loaded functions can be called.
bool system_dll_ready(SystemDll dll);

// WSAStartup, or WSASYSNOTREADY without calling it when Winsock cannot be
// loaded.
int start_winsock(WORD version, WSADATA* data);

}  // namespace posio

// The system DLLs that posio.dll loads on the first call that needs one
// (cmake/delayload.cmake), not when the library itself is loaded. A call
// into such a DLL that the system cannot load raises an exception from the
// delay-load helper, which no host expects from a C call; so every path
// into one asks here first and, on false, fails as it would when the
// DLL's first function failed.
#pragma once

#include <winsock2.h>
#include <windows.h>

namespace posio {

enum class SystemDll {
    Winsock,      // ws2_32.dll
    Spooler,      // winspool.drv
    DeviceSetup,  // setupapi.dll
    IpHelper,     // iphlpapi.dll
    Shell,        // shell32.dll
    ShellPaths,   // shlwapi.dll
    Windows,      // user32.dll
    Drawing,      // gdi32.dll
};

// True when dll is in the process (it is loaded now if need be, and then
// stays), so that its delay-loaded functions can be called.
bool system_dll_ready(SystemDll dll);

// WSAStartup, or WSASYSNOTREADY without calling it when Winsock cannot be
// loaded.
int start_winsock(WORD version, WSADATA* data);

}  // namespace posio

// A host that loads posio.dll by name and makes the first call of each
// export that needs one of the system DLLs posio.dll loads on first use.
// ctest runs it once as it is, calling them all: each must work on its
// first call. Then once with each of those DLLs disabled for the process
// (WINEDLLOVERRIDES=<dll>=d), calling the exports that need that DLL: the
// library must load, and each must return its failure result rather than
// raise. (Only those: Wine's own DLLs need one another in ways Windows'
// do not, and with one of them disabled some of the others fail inside,
// such as its Winsock without the IP helper. For the same reason the
// program loads nothing for its own peers before the export that needs
// them: a window-system DLL loaded here could start the prefix's desktop
// process, which would inherit the disabled DLL.)
//
// Usage: first_use.exe none|<disabled dll file name>
// Imports nothing but kernel32 and the C runtime itself, so that it starts
// whichever DLL is disabled; what it needs of Winsock and GDI for its own
// peers it loads by name. Exit code: the number of results not as expected.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "posio/posio.h"

namespace {

HMODULE g_posio;

template <class F>
F fn(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
#define POSIO(name) fn<decltype(&name)>(g_posio, #name)

// Any result will do: only the failure result is fixed (the environment
// decides the other, e.g. whether a USB printer is registered).
constexpr long kAny = 0x7fffffff;

// Not called with its DLL there: the call would block for good or
// broadcast.
constexpr unsigned kOnlyWhenMissing = 1;
// Its result with the DLL there is fixed only under the harness, whose
// spooler queue is there to be listed and opened.
constexpr unsigned kNeedsQueue = 2;

struct Entry {
    const char* name;
    const wchar_t* dll;  // the system DLL the export needs
    long ok;             // its result when the DLL is there (kAny: any)
    long failed;         // its result when the DLL cannot be loaded
    unsigned flags;
    long (*call)();
};

// A TCP listener on 127.0.0.1 that never accepts: the kernel completes a
// connect into its backlog, which is all a connect probe asks for. Made
// through Winsock loaded by name; its port, or 0 when Winsock cannot be had.
unsigned short listen_on_loopback() {
    HMODULE ws = LoadLibraryW(L"ws2_32.dll");
    if (!ws) return 0;
    auto startup = fn<int(WSAAPI*)(WORD, WSADATA*)>(ws, "WSAStartup");
    auto make = fn<SOCKET(WSAAPI*)(int, int, int)>(ws, "socket");
    auto bind_to = fn<int(WSAAPI*)(SOCKET, const sockaddr*, int)>(ws, "bind");
    auto listen_on = fn<int(WSAAPI*)(SOCKET, int)>(ws, "listen");
    auto name_of = fn<int(WSAAPI*)(SOCKET, sockaddr*, int*)>(ws, "getsockname");
    WSADATA wsa;
    if (startup(MAKEWORD(2, 2), &wsa) != 0) return 0;
    SOCKET s = make(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = 0x0100007f;  // 127.0.0.1 in network order
    int len = sizeof a;
    if (s == INVALID_SOCKET || bind_to(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen_on(s, 4) != 0 || name_of(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return static_cast<unsigned short>(((a.sin_port & 0xff) << 8) | (a.sin_port >> 8));
}

// A 2 x 2 32-bit bitmap, made through GDI loaded by name; NULL without GDI.
HBITMAP g_bitmap;
BITMAP g_bitmapInfo = {0, 2, 2, 8, 1, 32, nullptr};

void make_bitmap() {
    HMODULE gdi = LoadLibraryW(L"gdi32.dll");
    if (!gdi) return;
    static const unsigned char pixels[16] = {0, 0, 0, 0, 255, 255, 255, 0,
                                             255, 255, 255, 0, 0, 0, 0, 0};
    auto create = fn<HBITMAP(WINAPI*)(int, int, UINT, UINT, const void*)>(gdi, "CreateBitmap");
    auto describe = fn<int(WINAPI*)(HANDLE, int, void*)>(gdi, "GetObjectW");
    g_bitmap = create(2, 2, 1, 32, pixels);
    if (g_bitmap) describe(g_bitmap, sizeof g_bitmapInfo, &g_bitmapInfo);
}

std::wstring g_folder;  // a fresh folder with one file "a" in it

std::wstring file_in_folder(const wchar_t* name) { return g_folder + L"\\" + name; }

std::string g_queue;  // the harness's spooler queue, or "" outside the harness

MonitorThreadArg g_monitor = {0, nullptr};  // port 0: any free port
char g_text[4096];
int g_count;
wchar_t g_wide[POSIO_USB_PATH_LIST_CHARS];

PrinterEnetParamInfo closed_port_printer() {
    PrinterEnetParamInfo p = {};
    std::strcpy(p.ipAddr, "127.0.0.1");
    p.port = 9;  // nothing listens there: refused at once
    return p;
}

const Entry kEntries[] = {
    // Winsock. getIP comes first: its first call is made before this
    // program loads Winsock for its listener.
    {"getIP", L"ws2_32.dll", 0, WSASYSNOTREADY, 0,
     [] { return static_cast<long>(POSIO(getIP)(g_text)); }},
    {"VARO_NetConnect", L"ws2_32.dll", RC_OK, RC_NET_CONNECT, 0,
     [] {
         const unsigned short port = listen_on_loopback();
         return static_cast<long>(POSIO(VARO_NetConnect)("127.0.0.1", port ? port : 9));
     }},
    {"sendTcpData", L"ws2_32.dll", 0, 0, 0,
     [] {
         PrinterEnetParamInfo p = closed_port_printer();
         return static_cast<long>(POSIO(sendTcpData)(&p, 0, nullptr));
     }},
    {"recvTcpData", L"ws2_32.dll", 0, 0, 0,
     [] {
         PrinterEnetParamInfo p = closed_port_printer();
         return static_cast<long>(POSIO(recvTcpData)(&p, 0, nullptr));
     }},
    {"CreateMonitorUDPThread", L"ws2_32.dll", kAny, kAny, 0,
     [] {
         POSIO(CreateMonitorUDPThread)(&g_monitor);
         return 0L;
     }},
    {"CreateMonitorScanVQPrinterThread", L"ws2_32.dll", kAny, kAny, 0,
     [] {
         POSIO(CreateMonitorScanVQPrinterThread)(&g_monitor);
         Sleep(200);  // lets both listeners reach their first socket call
         return 0L;
     }},
    {"sendUDPData", L"ws2_32.dll", kAny, 0, kOnlyWhenMissing,
     [] { return static_cast<long>(POSIO(sendUDPData)("127.0.0.1", "127.0.0.1", 9, "x", 1)); }},
    {"sendUDPPacket", L"ws2_32.dll", kAny, 0, kOnlyWhenMissing,
     [] { return static_cast<long>(POSIO(sendUDPPacket)("127.0.0.1", "127.0.0.1", 9, "x")); }},
    {"sendUDPDataSearchPrinter", L"ws2_32.dll", kAny, 0, kOnlyWhenMissing,
     [] { return static_cast<long>(POSIO(sendUDPDataSearchPrinter)(nullptr, "127.0.0.1", "x", 1)); }},
    {"recvUDPPacket", L"ws2_32.dll", kAny, 0, kOnlyWhenMissing,
     [] { return static_cast<long>(POSIO(recvUDPPacket)(0, nullptr)); }},
    // IP helper.
    {"GetLocalIp", L"iphlpapi.dll", 0, -1, 0,
     [] { return static_cast<long>(POSIO(GetLocalIp)(g_wide)); }},
    // Spooler.
    {"enumPrinterPorts", L"winspool.drv", 1, 0, 0,
     [] {
         DWORD n = 0;
         PORT_INFO_2W* ports = POSIO(enumPrinterPorts)(&n);
         if (ports) POSIO(ReleasePointer)(ports);
         return ports ? 1L : 0L;
     }},
    {"getParallelPorts", L"winspool.drv", RC_OK, RC_LPT_LIST, 0,
     [] { return static_cast<long>(POSIO(getParallelPorts)(g_text, &g_count)); }},
    {"getSerialPorts", L"winspool.drv", RC_OK, RC_COM_LIST, 0,
     [] { return static_cast<long>(POSIO(getSerialPorts)(g_text, &g_count)); }},
    {"getPrinterDriverDir", L"winspool.drv", 1, 0, 0,
     [] {
         wchar_t* dir = POSIO(getPrinterDriverDir)(0);
         if (dir) POSIO(ReleasePointer)(dir);
         return dir ? 1L : 0L;
     }},
    {"enumLocalPrinters", L"winspool.drv", 1, 0, kNeedsQueue,
     [] {
         PRINTER_INFO_2W* printers = nullptr;
         DWORD n = 0;
         const int rc = POSIO(enumLocalPrinters)(&printers, &n);
         if (rc) POSIO(ReleasePointer)(printers);
         return static_cast<long>(rc);
     }},
    {"getLocalPrinters", L"winspool.drv", RC_OK, RC_DRV_LIST, kNeedsQueue,
     [] { return static_cast<long>(POSIO(getLocalPrinters)(g_text, &g_count)); }},
    {"VARO_DrvConnect", L"winspool.drv", RC_OK, RC_DRV_OPEN, kNeedsQueue,
     [] {
         return static_cast<long>(
             POSIO(VARO_DrvConnect)(g_queue.empty() ? "no such queue" : g_queue.c_str()));
     }},
    // Device setup.
    {"EnumPortsWdm", L"setupapi.dll", 1, 0, 0,
     [] {
         SSerInfo* list = nullptr;
         const int rc = POSIO(EnumPortsWdm)(&list);
         POSIO(ReleaseSSerInfo)(list);
         return static_cast<long>(rc);
     }},
    {"getUsbPrinters", L"setupapi.dll", kAny, RC_USB_LIST, 0,
     [] { return static_cast<long>(POSIO(getUsbPrinters)(g_text, &g_count)); }},
    {"getVorqalUSBPrinter", L"setupapi.dll", kAny, 0, 0,
     [] { return static_cast<long>(POSIO(getVorqalUSBPrinter)(g_wide)); }},
    {"getAllVorqalUSBPrinter", L"setupapi.dll", kAny, 0, 0,
     [] { return static_cast<long>(POSIO(getAllVorqalUSBPrinter)(g_wide)); }},
    {"getUSBPrinterByPidVid", L"setupapi.dll", kAny, 0, 0,
     [] { return static_cast<long>(POSIO(getUSBPrinterByPidVid)(g_wide, 0x5678, 0x1234)); }},
    {"VARO_UsbConnect", L"setupapi.dll", kAny, RC_USB_OPEN, 0,
     [] { return static_cast<long>(POSIO(VARO_UsbConnect)(nullptr)); }},
    {"VARO_UsbConnectWithPidVid", L"setupapi.dll", kAny, RC_USB_OPEN, 0,
     [] { return static_cast<long>(POSIO(VARO_UsbConnectWithPidVid)(0x5678, 0x1234)); }},
    // Shell.
    {"copyDirFiles", L"shell32.dll", 1, 0, 0,
     [] {
         const std::wstring from = file_in_folder(L"a") + L'\0';
         const std::wstring to = file_in_folder(L"b") + L'\0';
         return static_cast<long>(POSIO(copyDirFiles)(to.c_str(), from.c_str()));
     }},
    // Without the shell's path helper the answer is the same.
    {"FileIsExist", L"shlwapi.dll", 1, 1, 0,
     [] { return static_cast<long>(POSIO(FileIsExist)(file_in_folder(L"a").c_str())); }},
    // Window system: no dialog template of this id exists, so the dialog
    // fails to show either way. Whether it is tried at all depends on a
    // registry value that the parallel-port tests change meanwhile.
    {"configLPT", L"user32.dll", kAny, kAny, 0,
     [] { return static_cast<long>(POSIO(configLPT)(L"LPT1:", 4242, nullptr)); }},
    {"getOsName", L"user32.dll", 1, 1, 0,
     [] { return static_cast<long>(POSIO(getOsName)(g_wide)); }},
    // Drawing.
    {"toSingleColorData", L"gdi32.dll", 1, 0, 0,
     [] {
         make_bitmap();
         unsigned char dots[4];
         const int rc = POSIO(toSingleColorData)(g_bitmap, &g_bitmapInfo, dots);
         // Black prints, white does not.
         if (rc == 1 && !(dots[0] == 1 && dots[1] == 0 && dots[2] == 0 && dots[3] == 1)) return -2L;
         return static_cast<long>(rc);
     }},
};

bool make_folder() {
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return false;
    wchar_t name[64];
    std::swprintf(name, 64, L"posio_first_use_%lu", GetCurrentProcessId());
    g_folder = std::wstring(temp) + name;
    if (!CreateDirectoryW(g_folder.c_str(), nullptr)) return false;
    HANDLE f = CreateFileW(file_in_folder(L"a").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    WriteFile(f, "a", 1, &wrote, nullptr);
    CloseHandle(f);
    return true;
}

void remove_folder() {
    DeleteFileW(file_in_folder(L"a").c_str());
    DeleteFileW(file_in_folder(L"b").c_str());
    RemoveDirectoryW(g_folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string disabled = argc > 1 ? argv[1] : "none";
    if (const char* q = std::getenv("POSIO_CUPS_QUEUE")) g_queue = q;
    g_posio = LoadLibraryW(L"posio.dll");
    if (!g_posio) {
        std::printf("posio.dll did not load with %s disabled: error %lu\n", disabled.c_str(),
                    GetLastError());
        return 100;
    }
    if (!make_folder()) {
        std::printf("no temporary folder\n");
        return 100;
    }
    std::vector<long> results;
    std::vector<bool> called;
    for (const Entry& e : kEntries) {
        char dll[64];
        std::snprintf(dll, sizeof dll, "%ls", e.dll);
        const bool call = disabled == "none" ? !(e.flags & kOnlyWhenMissing) : disabled == dll;
        called.push_back(call);
        results.push_back(call ? e.call() : 0);
    }
    remove_folder();
    if (disabled != "none") {
        std::wstring file(disabled.begin(), disabled.end());
        if (LoadLibraryW(file.c_str())) {
            std::printf("%s was not disabled: run with WINEDLLOVERRIDES=%s=d\n", disabled.c_str(),
                        disabled.c_str());
            return 100;
        }
    }

    // Which DLLs the system can load is asked only now, after every first
    // call: loading one earlier would have made it present for the library.
    // A DLL that imports a disabled one cannot be loaded either.
    int wrong = 0, made = 0;
    for (std::size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) {
        const Entry& e = kEntries[i];
        if (!called[i]) continue;
        const bool present = LoadLibraryW(e.dll) != nullptr;
        const bool anyOk = e.ok == kAny || ((e.flags & kNeedsQueue) && g_queue.empty());
        const long want = present ? (anyOk ? kAny : e.ok) : e.failed;
        const bool right = want == kAny || results[i] == want;
        if (!right) ++wrong;
        std::printf("%-34s %-13ls %-8s %ld%s\n", e.name, e.dll, present ? "present" : "missing",
                    results[i], right ? "" : (" <-- expected " + std::to_string(want)).c_str());
        ++made;
    }
    std::printf("%s disabled: %d of %d first calls not as expected\n", disabled.c_str(), wrong, made);
    return wrong;
}

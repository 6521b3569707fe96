// posio search: the broadcast search, the verified scan and the
// configuration listener, collected in a window for a few seconds.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "posio/posio.h"

namespace cli {
namespace {

// What the printers understand (passed through by the library unchanged).
constexpr unsigned short kRequestPort = 1461;
constexpr unsigned short kConfigReplyPort = 7002;
constexpr unsigned short kScanReplyPort = 7003;

std::map<std::string, FoundPrinter> g_found;  // by MAC

std::string mac_text(const unsigned char* m) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

std::string bounded(const char* field) { return std::string(field, strnlen(field, 63)); }

void take(const PrinterEnetParamInfo* p, bool searched, bool verified) {
    FoundPrinter& f = g_found[mac_text(p->macAddr)];
    f.mac = mac_text(p->macAddr);
    f.ip = bounded(p->ipAddr);
    if (p->subnetMask[0]) f.mask = bounded(p->subnetMask);
    if (p->gateway[0]) f.gateway = bounded(p->gateway);
    f.searched |= searched;
    f.configured |= !searched && !verified;
    f.verified |= verified;
}

// Which listener sent a WM_NET_PRINTER_FOUND is told by the thread that
// delivers it; the scan and the configuration listener each have a window.
LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NET_SEARCH_RESULT || msg == WM_NET_PRINTER_FOUND) {
        const bool verified = GetWindowLongPtrW(w, GWLP_USERDATA) == 1;
        take(reinterpret_cast<const PrinterEnetParamInfo*>(lp), msg == WM_NET_SEARCH_RESULT, verified);
        ReleasePrinterParamInfo(reinterpret_cast<void*>(lp));
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

HWND make_window(int tag) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"posio-search";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND w = CreateWindowW(L"posio-search", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(w, GWLP_USERDATA, tag);
    return w;
}

}  // namespace

int cmd_search(const Args& a) {
    // The library writes its diagnostic lines to standard output. They go
    // to standard error here, so that standard output carries the results
    // alone (a table, or JSON), even for lines written by its listener
    // threads later on.
    std::fflush(stdout);
    FILE* results = nullptr;
    const int resultsFd = _dup(1);
    if (resultsFd >= 0 && _dup2(2, 1) == 0) results = _fdopen(resultsFd, "w");
    if (!results) results = stdout;
    std::string local = a.localIp;
    if (local.empty()) {
        wchar_t ip[64] = {};
        if (GetLocalIp(ip) != 0 || !ip[0]) {  // 0 is success
            std::fprintf(stderr, "posio: no local IPv4 address found: give one with --local-ip.\n");
            return kConnect;
        }
        for (const wchar_t* p = ip; *p; ++p) local += static_cast<char>(*p);
    }
    // The host's window variables: read by the library at every delivery.
    static HWND searchWindow, configWindow, scanWindow;
    searchWindow = make_window(0);
    configWindow = make_window(0);
    scanWindow = make_window(1);
    MonitorThreadArg config = {kConfigReplyPort, &configWindow};
    CreateMonitorUDPThread(&config);
    MonitorThreadArg scan = {kScanReplyPort, &scanWindow};
    CreateMonitorScanVQPrinterThread(&scan);

    // The listeners bind their ports on threads of their own; a reply that
    // came before the bind would be lost.
    Sleep(300);

    // The configuration and scan requests first: the search keeps its
    // socket on local port 6000 open afterwards.
    char challenge[17] = {};
    GenRandString(challenge, 16);
    char request[64];
    std::snprintf(request, sizeof request, "CONFIG %u", kConfigReplyPort);
    const bool sentConfig = sendUDPPacket(local.c_str(), "255.255.255.255", kRequestPort, request) == 1;
    Sleep(50);
    std::snprintf(request, sizeof request, "SCAN %u %s", kScanReplyPort, challenge);
    const bool sentScan = sendUDPPacket(local.c_str(), "255.255.255.255", kRequestPort, request) == 1;
    Sleep(50);
    const bool sentSearch = sendUDPDataSearchPrinter(&searchWindow, local.c_str(), "SEARCH", 6) == 1;
    if (!sentConfig && !sentScan && !sentSearch) {
        std::fprintf(stderr, "posio: nothing could be sent from %s: check --local-ip (an address of this machine).\n",
                     local.c_str());
        return kConnect;
    }
    std::fprintf(stderr, "searching from %s for %u s...\n", local.c_str(), a.seconds);
    const DWORD start = GetTickCount(), limit = a.seconds * 1000;
    for (DWORD spent; (spent = GetTickCount() - start) < limit;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - spent, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    std::fflush(stdout);
    if (a.json) {
        std::vector<FoundPrinter> list;
        for (const auto& kv : g_found) list.push_back(kv.second);
        std::fputs(found_json(list).c_str(), results);
    } else if (g_found.empty()) {
        std::fprintf(results, "no printer answered\n");
    } else {
        std::fprintf(results, "%-17s  %-15s  %-15s  %-15s  %s\n", "MAC", "ADDRESS", "MASK", "GATEWAY", "FOUND BY");
        for (const auto& kv : g_found) {
            const FoundPrinter& f = kv.second;
            std::string how;
            if (f.searched) how += "search ";
            if (f.configured) how += "config ";
            if (f.verified) how += "scan(verified)";
            std::fprintf(results, "%-17s  %-15s  %-15s  %-15s  %s\n", f.mac.c_str(), f.ip.c_str(), f.mask.c_str(),
                         f.gateway.c_str(), how.c_str());
        }
    }
    std::fflush(results);
    return g_found.empty() ? kNothing : kOk;
}

}  // namespace cli

// The host's own IPv4 address, from its adapters or from its host name.
#include <iphlpapi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "netsearch/mac_text.h"
#include "netsearch/search_state.h"
#include "util/last_error.h"
#include "util/system_dll.h"

using namespace posio::net;

namespace {
constexpr int kLocalIpChars = 64;
constexpr int kHostIpBytes = 16;
constexpr int kHostNameBytes = 256;
}  // namespace

POSIO_FN(int) GetLocalIp(wchar_t* out) {
    if (!out) return posio::failed(-1, "out is NULL");
    if (!posio::system_dll_ready(posio::SystemDll::IpHelper))
        return posio::failed(-1, "load iphlpapi.dll", GetLastError());
    ULONG size = 0;
    // Any other answer (no adapter at all, too) is an empty list: out stays.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return 0;
    IP_ADAPTER_INFO* list = nullptr;
    // An adapter that appears between the size query and the read makes
    // the read ask for more; a few rounds settle it.
    for (int round = 0;; ++round) {
        list = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
        if (!list) return posio::failed(-1, "out of memory");
        const DWORD read = GetAdaptersInfo(list, &size);
        if (read == NO_ERROR) break;
        std::free(list);
        if (read != ERROR_BUFFER_OVERFLOW || round == 2) return posio::failed(-1, "GetAdaptersInfo", read);
    }
    std::vector<const IP_ADAPTER_INFO*> order;
    std::vector<Adapter> adapters;
    long chosen = -1;
    try {  // no exception may leave the library: out of memory is -1
        for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
            order.push_back(a);
            adapters.push_back(Adapter{a->Type, a->Description, a->IpAddressList.IpAddress.String});
        }
        chosen = choose_local_adapter(adapters);
    } catch (...) {
        std::free(list);
        return posio::failed(-1, "out of memory");
    }
    if (chosen >= 0) {
        const IP_ADDRESS_STRING& ip = order[static_cast<std::size_t>(chosen)]->IpAddressList.IpAddress;
        char text[sizeof ip.String + 1];
        std::memcpy(text, ip.String, sizeof ip.String);
        text[sizeof ip.String] = '\0';
        const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, kLocalIpChars);
        if (n <= 0) out[0] = L'\0';
        out[kLocalIpChars - 1] = L'\0';
    }
    std::free(list);
    return 0;
}

POSIO_FN(int) getIP(char* out) {
    WSADATA wsa;
    const int started = posio::start_winsock(MAKEWORD(2, 0), &wsa);
    if (started != 0) return posio::fail(started, "WSAStartup", static_cast<unsigned long>(started));
    char name[kHostNameBytes];
    if (out && gethostname(name, kHostNameBytes - 1) == 0) {
        name[kHostNameBytes - 1] = '\0';
        const hostent* host = gethostbyname(name);
        if (host && host->h_addrtype == AF_INET && host->h_addr_list && host->h_addr_list[0]) {
            in_addr first;
            std::memcpy(&first, host->h_addr_list[0], sizeof first);
            const char* text = inet_ntoa(first);
            if (text) {
                std::strncpy(out, text, kHostIpBytes - 1);
                out[kHostIpBytes - 1] = '\0';
            }
        }
    }
    // A name that cannot be read or resolved leaves out alone, and is no
    // failure of the call.
    const int cleaned = WSACleanup();
    return cleaned == 0 ? 0 : posio::fail(cleaned, "WSACleanup", static_cast<unsigned long>(WSAGetLastError()));
}

// Host names for --net: the library takes numeric IPv4 addresses only, so
// the command line resolves names itself and says so when only IPv6 (or
// nothing) comes back.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

#include "commands.h"

namespace cli {

bool resolve_ipv4(const std::string& host, bool ipv6Literal, std::string* ip, std::string* error) {
    if (ipv6Literal) {
        *error = "'" + host + "' is an IPv6 address; posio.dll connects over IPv4 only: give the printer's IPv4 address";
        return false;
    }
    if (inet_addr(host.c_str()) != INADDR_NONE || host == "255.255.255.255") {
        *ip = host;
        return true;
    }
    WSADATA w;
    if (WSAStartup(MAKEWORD(2, 2), &w) != 0) {
        *error = "the network cannot be used here (WSAStartup failed)";
        return false;
    }
    // The family stays unspecified, so IPv6 results come back too and the error can tell "IPv6
    // only" from "not found". The socket type avoids repeated entries for one address.
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    bool v6 = false;
    // After a failed lookup the loop is skipped; otherwise the first IPv4 entry wins.
    for (addrinfo* a = rc == 0 ? found : nullptr; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const unsigned char* b =
                reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
            // sin_addr is in network order, so its bytes print from left to right without
            // swapping; the longest address, 15 characters, fits with its NUL.
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
            *ip = text;
            freeaddrinfo(found);
            WSACleanup();
            return true;
        }
        v6 |= a->ai_family == AF_INET6;
    }
    if (found) freeaddrinfo(found);
    WSACleanup();
    *error = v6 ? "'" + host + "' resolves to IPv6 addresses only; posio.dll connects over IPv4 only: give the printer's IPv4 address"
                : "'" + host + "' cannot be resolved: check the name, or give the printer's IPv4 address";
    return false;
}

}  // namespace cli

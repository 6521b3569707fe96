// The listening socket of the benchmarks' printers.
#pragma once

#include <winsock2.h>

// A TCP socket listening on 127.0.0.1 at a port the system picks, which
// goes to *port.
inline SOCKET listen_on_loopback(unsigned short* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, SOMAXCONN);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

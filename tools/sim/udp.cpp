/*
 * Answers printer discovery and configuration requests over UDP from one background thread.
 * Startup binds two sockets, turns the options into a fixed set of printer facts and hands all
 * three to a loop that waits on both sockets at once. The socket a datagram arrives on decides how
 * it is read: a search is answered to the port it came from, while a request names the port its
 * answer goes to. Unrecognised datagrams get no answer.
 */
#include "udp.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "printer_replies.h"

namespace sim {
namespace {

SOCKET bound_udp(const std::string& addr, unsigned short port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    BOOL on = TRUE;
    // Address reuse has to be set before bind to have an effect on it.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&on), sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(addr.c_str());
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// An empty reportIp falls back to the bind address. The gateway is made up from the first three
// octets of that address with 254 as the last.
printer_replies::PrinterFacts facts_of(const UdpOptions& o) {
    printer_replies::PrinterFacts f;
    std::memcpy(f.mac, o.mac, 6);
    unsigned long ip = inet_addr((o.reportIp.empty() ? o.bind : o.reportIp).c_str());
    std::memcpy(f.ip, &ip, 4);  // network order: first octet first
    f.gateway[0] = f.ip[0], f.gateway[1] = f.ip[1], f.gateway[2] = f.ip[2], f.gateway[3] = 254;
    return f;
}

void reply(SOCKET s, sockaddr_in to, const std::string& bytes) {
    sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Requests (the host's own words, passed through by the library):
//   search port:  "SEARCH"
//   request port: "SCAN <reply port> <challenge>", "CONFIG <reply port>"
void serve(SOCKET search, SOCKET request, printer_replies::PrinterFacts facts) {
    for (;;) {
        fd_set rd;
        // select overwrites the set with the sockets that are ready, so it is refilled on every
        // pass.
        FD_ZERO(&rd);
        FD_SET(search, &rd);
        FD_SET(request, &rd);
        if (select(0, &rd, nullptr, nullptr, nullptr) <= 0) continue;
        for (SOCKET s : {search, request}) {
            if (!FD_ISSET(s, &rd)) continue;
            char buf[600];
            sockaddr_in from{};
            int len = sizeof from;
            // One byte is held back for the terminator, so at most 599 bytes are read. A longer
            // datagram makes recvfrom fail and is skipped below.
            int got = recvfrom(s, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (got <= 0) continue;
            buf[got] = '\0';
            std::istringstream words(buf);
            std::string verb;
            unsigned port = 0;
            words >> verb;
            if (s == search) {
                if (verb != "SEARCH") continue;
                reply(s, from, printer_replies::search_reply(facts));
                std::printf("[posio-sim] answered a search from %s\n", inet_ntoa(from.sin_addr));
            } else {
                // A missing or non-numeric port reads as 0 and is dropped by the next check, which
                // also keeps the cast to 16 bits from wrapping: 65537 would otherwise become port
                // 1.
                words >> port;
                if (port == 0 || port > 65535) continue;
                // The answer keeps the sender's address and swaps only the port.
                sockaddr_in to = from;
                to.sin_port = htons(static_cast<unsigned short>(port));
                if (verb == "SCAN") {
                    std::string challenge;
                    words >> challenge;
                    reply(s, to, printer_replies::scan_reply(challenge, facts));
                    std::printf("[posio-sim] answered a scan from %s\n", inet_ntoa(from.sin_addr));
                } else if (verb == "CONFIG") {
                    reply(s, to, printer_replies::config_reply(facts));
                    std::printf("[posio-sim] answered a configuration request from %s\n",
                                inet_ntoa(from.sin_addr));
                }
            }
            std::fflush(stdout);
        }
    }
}

}  // namespace

bool start_udp(const UdpOptions& o) {
    WSADATA w;
    // Winsock must be started before the first socket is created.
    WSAStartup(MAKEWORD(2, 2), &w);
    SOCKET search = bound_udp(o.bind, o.searchPort);
    SOCKET request = bound_udp(o.bind, o.requestPort);
    if (search == INVALID_SOCKET || request == INVALID_SOCKET) {
        std::fprintf(stderr, "posio-sim: cannot bind UDP ports %u and %u on %s\n", o.searchPort,
                     o.requestPort, o.bind.c_str());
        return false;
    }
    std::printf("[posio-sim] answering searches on UDP %u and requests on UDP %u\n", o.searchPort,
                o.requestPort);
    std::fflush(stdout);
    // The thread gets its own copies of the sockets and facts, so the options may go away once
    // this returns. The loop has no exit, hence the detach: it runs until the process ends.
    std::thread(serve, search, request, facts_of(o)).detach();
    return true;
}

}  // namespace sim

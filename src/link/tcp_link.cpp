#include "link/tcp_link.h"

#include <cstring>

#include "util/lock.h"
#include "util/last_error.h"
#include "util/system_dll.h"

namespace posio {
namespace tcp {
namespace {

constexpr int kDrainBytes = 128;
// Lengths above INT_MAX do not fit one send; nothing is gained by asking
// the stack for more than this at a time.
constexpr std::size_t kSendPiece = 1u << 20;

// Waits until s is readable (or writable) or ms have passed; true when it
// is. An error on the socket counts as ready: the next call reports it.
bool wait_ready(SOCKET s, bool for_write, unsigned long ms) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval limit = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int n = for_write ? select(0, nullptr, &ready, &failed, &limit)
                            : select(0, &ready, nullptr, &failed, &limit);
    return n > 0;
}

// Winsock is started once for the process, the first time a link needs
// it, and never released: a start-up and clean-up per call cost more than
// the connect itself when the host has not started Winsock, and releasing
// it from the library's unload would run inside the loader lock.
bool winsock_started() {
    static SRWLOCK lock = SRWLOCK_INIT;
    static bool started = false;
    Guard guard(lock);
    if (!started) {
        WSADATA wsa;
        started = start_winsock(MAKEWORD(2, 2), &wsa) == 0;
    }
    return started;
}

// The address and port of a failed connect, for its step: "connect to a.b.c.d:port".
void connect_failed(const sockaddr_in& to, unsigned long error, const char* how) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&to.sin_addr);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&to.sin_port);
    fail_stepf(error, "connect to %u.%u.%u.%u:%u%s", a[0], a[1], a[2], a[3], p[0] * 256u + p[1], how);
}

}  // namespace

Budget::Budget(unsigned long ms) : end_(GetTickCount64() + ms) {}

unsigned long Budget::left() const {
    const ULONGLONG now = GetTickCount64();
    return now >= end_ ? 0 : static_cast<unsigned long>(end_ - now);
}

unsigned long Budget::at_most(unsigned long ms) const {
    const unsigned long l = left();
    return l < ms ? l : ms;
}

bool address_of(const PrinterEnetParamInfo& printer, sockaddr_in* to) {
    // The text is read with Winsock's own parser: without Winsock there is
    // no address, nor a link to make with one.
    if (!system_dll_ready(SystemDll::Winsock)) return fail_step("load ws2_32.dll", GetLastError()), false;
    char ip[sizeof printer.ipAddr + 1];
    std::memcpy(ip, printer.ipAddr, sizeof printer.ipAddr);
    ip[sizeof printer.ipAddr] = '\0';
    std::memset(to, 0, sizeof *to);
    to->sin_family = AF_INET;
    to->sin_port = htons(printer.port);
    to->sin_addr.s_addr = inet_addr(ip);
    // inet_addr gives INADDR_NONE for text it rejects (and for the
    // broadcast address, which no printer has).
    if (to->sin_addr.s_addr != INADDR_NONE) return true;
    fail_step("the address is not a dotted-decimal IPv4 address", 0);
    return false;
}

SOCKET open(const sockaddr_in& to, unsigned long connectMs, const Budget& budget) {
    if (!winsock_started()) return fail_step("WSAStartup", WSAGetLastError()), INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return fail_step("socket", WSAGetLastError()), INVALID_SOCKET;
    // Non-blocking from here on: every wait is a select with what is left.
    u_long nonblocking = 1;
    bool ok = ioctlsocket(s, FIONBIO, &nonblocking) == 0;
    if (!ok) fail_step("ioctlsocket FIONBIO", WSAGetLastError());
    if (ok && connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        const int error = WSAGetLastError();
        ok = error == WSAEWOULDBLOCK;
        if (!ok) connect_failed(to, error, "");
        if (ok) {
            fd_set done, failed;
            FD_ZERO(&done);
            FD_ZERO(&failed);
            FD_SET(s, &done);
            FD_SET(s, &failed);
            const unsigned long ms = budget.at_most(connectMs);
            timeval limit = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
            const int ready = select(0, nullptr, &done, &failed, &limit);
            ok = ready > 0 && FD_ISSET(s, &done) && !FD_ISSET(s, &failed);
            // Why it failed: the socket's own error, or the bound.
            int error = ready < 0 ? WSAGetLastError() : 0;
            int size = sizeof error;
            if (!ok && ready > 0) getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            if (!ok) connect_failed(to, ready == 0 ? WSAETIMEDOUT : error, ready == 0 ? ": no answer in time" : "");
        }
    }
    if (!ok) {
        abandon(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool send_all(SOCKET s, const void* data, std::size_t length, const Budget& budget) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const int piece = static_cast<int>(length < kSendPiece ? length : kSendPiece);
        const int sent = send(s, p, piece, 0);
        if (sent > 0) {
            p += sent;
            length -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
        // The printer's window is full: wait for room, but not past the
        // budget.
        const unsigned long ms = budget.left();
        if (ms == 0 || !wait_ready(s, true, ms)) {
            WSASetLastError(WSAETIMEDOUT);
            return false;
        }
    }
    return true;
}

int receive(SOCKET s, char* buffer, int cap, const Budget& budget) {
    for (;;) {
        const int got = recv(s, buffer, cap, 0);
        if (got >= 0 || WSAGetLastError() != WSAEWOULDBLOCK) return got;
        const unsigned long ms = budget.left();
        if (ms == 0 || !wait_ready(s, false, ms)) {
            WSASetLastError(WSAETIMEDOUT);
            return SOCKET_ERROR;
        }
    }
}

int finish(SOCKET s, unsigned long drainMs, const Budget& budget, DrainReport report) {
    const int error = shutdown(s, SD_SEND) == 0 ? 0 : WSAGetLastError();
    if (error == 0) {
        // Reading until the printer closes its side lets it see an orderly
        // close; the drain has its own limit inside the call's budget, so
        // a printer that keeps talking or never closes cannot extend it.
        const Budget drain(budget.at_most(drainMs));
        char bytes[kDrainBytes];
        std::memset(bytes, 0, sizeof bytes);
        int got;
        do {
            got = receive(s, bytes, sizeof bytes, drain);
            if (report) report(got);
        } while (got > 0);
    }
    abandon(s);
    return error;
}

void abandon(SOCKET s) { closesocket(s); }

}  // namespace tcp
}  // namespace posio

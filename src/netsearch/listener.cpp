// The listeners of the verified scan and of the configuration replies: one
// receive loop on a port of the host's choosing, with a parser per kind.
#include <cstring>
#include <new>

#include "netsearch/datagram.h"
#include "netsearch/search_state.h"
#include "util/last_error.h"

// Declared with the scramblers, whose header this glue does not include
// beside the exported declarations.
namespace posio::net {
void copy_challenge(char* out);
}

using namespace posio::net;

namespace {

// Fills a record from one datagram and its sender's four octets; false drops it.
using Parser = bool (*)(unsigned char* buf, std::size_t received, const unsigned char* sender,
                        unsigned char* record);

bool scan_parser(unsigned char* buf, std::size_t received, const unsigned char* sender,
                 unsigned char* record) {
    // The host may make a new challenge at any time; each reply is judged
    // against one copy of it.
    char challenge[kChallengeStoreBytes];
    copy_challenge(challenge);
    return parse_scan_reply(buf, received, challenge, sender, record);
}

bool config_parser(unsigned char* buf, std::size_t received, const unsigned char* sender,
                   unsigned char* record) {
    return parse_config_reply(buf, received, sender, record);
}

// A socket of its own bound to port on every local address, or
// INVALID_SOCKET.
SOCKET bind_listener(unsigned short port, bool quiet) {
    const SOCKET s = open_udp_socket(quiet);
    if (s == INVALID_SOCKET) return s;
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    set_receive_buffer(s);
    sockaddr_in self;
    std::memset(&self, 0, sizeof self);
    self.sin_family = AF_INET;
    self.sin_port = htons(port);
    self.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        const unsigned char any[4] = {0, 0, 0, 0};
        fail_bind(any, port, WSAGetLastError());
        closesocket(s);
        WSACleanup();
        return INVALID_SOCKET;
    }
    return s;
}

int listen_for(unsigned short port, HWND* window, Parser parse) {
    SOCKET s = bind_listener(port, false);
    if (s == INVALID_SOCKET) return 0;
    // The listener lives as long as the process, and so does its courier.
    Courier* courier = new (std::nothrow) Courier(window, WM_NET_PRINTER_FOUND);
    ReceivePause pause;
    for (;;) {
        unsigned char buf[kReceiveBytes];
        std::memset(buf, 0, sizeof buf);
        sockaddr_in from;
        int fromLen = sizeof from;
        const int got = recvfrom(s, reinterpret_cast<char*>(buf), sizeof buf, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) {
            const int error = WSAGetLastError();
            pause_after_receive_error(pause, error);
            if (!socket_gone(error)) continue;
            // The host cleaned Winsock up under the listener (or closed its
            // handle): it binds its port again, quietly, as often as the
            // pauses allow, and goes on.
            while ((s = bind_listener(port, true)) == INVALID_SOCKET) Sleep(pause.after_failure());
            continue;
        }
        pause.after_success();
        if (fromLen < static_cast<int>(sizeof from) || from.sin_family != AF_INET) continue;
        unsigned char sender[4];
        std::memcpy(sender, &from.sin_addr, 4);
        unsigned char record[kPrinterRecordBytes];
        if (!parse(buf, static_cast<std::size_t>(got), sender, record)) continue;
        void* copy = new_record(record, sizeof record);
        if (copy) hand_over(courier, window, WM_NET_PRINTER_FOUND, copy);
    }
}

int recvScanVQPrinterResult(unsigned short port, HWND* window) {
    return listen_for(port, window, scan_parser);
}

unsigned __stdcall MonitorScanVQPrinter(void* arg) {
    const MonitorThreadArg a = *static_cast<MonitorThreadArg*>(arg);
    recvScanVQPrinterResult(a.port, a.window);
    return 0;
}

// The host's argument is copied before the start call returns, so that it
// may go out of scope at once; the thread releases the copy after reading it.
template <unsigned(__stdcall* Proc)(void*)>
unsigned __stdcall run_with_own_copy(void* copy) {
    MonitorThreadArg a = *static_cast<MonitorThreadArg*>(copy);
    delete static_cast<MonitorThreadArg*>(copy);
    return Proc(&a);
}

// A listener that starts and then cannot bind its port ends on its own
// thread, whose record no host thread sees.
template <unsigned(__stdcall* Proc)(void*)>
void start_listener(const MonitorThreadArg* arg) {
    if (!arg) return posio::fail_step("arg is NULL", 0);
    MonitorThreadArg* copy = new (std::nothrow) MonitorThreadArg(*arg);
    if (!copy) return posio::fail_step("out of memory", 0);
    if (start_detached(run_with_own_copy<Proc>, copy)) return;
    posio::fail_step("_beginthreadex", GetLastError());
    delete copy;
}

}  // namespace

POSIO_FN(void) CreateMonitorScanVQPrinterThread(MonitorThreadArg* arg) {
    start_listener<MonitorScanVQPrinter>(arg);
}

POSIO_FN(int) recvUDPPacket(unsigned short port, HWND* window) {
    return listen_for(port, window, config_parser);
}

POSIO_EXTERN_C unsigned __stdcall MonitorUDP(void* arg) {
    // Named for a host that calls it on a thread of its own; the listeners'
    // threads keep their records to themselves.
    const posio::CallScope scope("MonitorUDP", posio::CallScope::Method);
    if (!arg) return posio::failed(0u, "arg is NULL");
    const MonitorThreadArg a = *static_cast<MonitorThreadArg*>(arg);
    recvUDPPacket(a.port, a.window);
    return 0;
}

POSIO_FN(void) CreateMonitorUDPThread(MonitorThreadArg* arg) { start_listener<MonitorUDP>(arg); }

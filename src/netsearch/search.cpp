// The broadcast search: the search socket, the sender and the receiver,
// and the release of every record that this subsystem delivers.
#include "netsearch/search_state.h"

#include <process.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <new>

#include "netsearch/datagram.h"
#include "netsearch/seams.h"
#include "util/last_error.h"
#include "util/system_dll.h"

using namespace posio::net;

std::atomic<SOCKET> searchSocket{INVALID_SOCKET};
sockaddr_in searchDestination;
std::atomic<bool> searchReceiverStarted{false};

namespace {
// While the search socket is not open the receiver waits this long before
// it looks again.
constexpr DWORD kClosedSocketPauseMs = 50;
// The longest the receiver waits on the open socket for one datagram
// before it gives the socket back and takes it afresh: also the longest a
// failed send waits for the receiver before it closes the socket.
constexpr long kReceiverWaitMs = 50;
}  // namespace

posio::NetsearchSeams& posio::netsearch_seams() {
    static NetsearchSeams seams;
    return seams;
}

void posio::net::diag(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfwprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

SOCKET posio::net::open_udp_socket(bool quiet) {
    WSADATA wsa;
    const int started = posio::start_winsock(MAKEWORD(2, 2), &wsa);
    if (started != 0) {
        if (!quiet) diag(L"WSAStartup failed with error: %d\n", started);
        posio::fail_step("WSAStartup", static_cast<unsigned long>(started));
        return INVALID_SOCKET;
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        if (!quiet) diag(L"socket failed with error: %ld\n", static_cast<long>(error));
        posio::fail_step("socket", static_cast<unsigned long>(error));
        WSACleanup();
    }
    return s;
}

void posio::net::pause_after_receive_error(ReceivePause& pause, int error) {
    if (error == WSAEMSGSIZE || error == WSAECONNRESET) {
        pause.after_success();
        return;
    }
    if (const unsigned long ms = pause.after_failure()) Sleep(ms);
}

bool posio::net::socket_gone(int error) { return error == WSAENOTSOCK || error == WSANOTINITIALISED; }

bool posio::net::bind_send_port(SOCKET s, const unsigned char* local) {
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in self;
    std::memset(&self, 0, sizeof self);
    self.sin_family = AF_INET;
    self.sin_port = htons(kLocalSendPort);
    std::memcpy(&self.sin_addr, local, 4);
    if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0) return true;
    fail_bind(local, kLocalSendPort, WSAGetLastError());
    return false;
}

void posio::net::fail_bind(const unsigned char* local, unsigned short port, int error) {
    posio::fail_stepf(static_cast<unsigned long>(error), "bind to %u.%u.%u.%u:%u", local[0], local[1], local[2],
                      local[3], port);
}

void* posio::net::new_record(const void* bytes, std::size_t size) {
    void* record = std::malloc(size);
    if (record) std::memcpy(record, bytes, size);
    return record;
}

void posio::net::deliver(HWND* window, UINT message, void* record) {
    const HWND target = window ? *static_cast<HWND volatile*>(window) : nullptr;
    if (!target || !posio::system_dll_ready(posio::SystemDll::Windows) || !IsWindow(target)) {
        std::free(record);
        return;
    }
    SendMessageW(target, message, 0, reinterpret_cast<LPARAM>(record));
}

bool posio::net::start_detached(unsigned(__stdcall* proc)(void*), void* arg) {
    const uintptr_t thread = _beginthreadex(nullptr, 0, proc, arg, 0, nullptr);
    if (thread == 0) return false;
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

void posio::net::set_receive_buffer(SOCKET s) {
    const int bytes = kReceiveBufferBytes;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

Courier::Courier(HWND* window, UINT message)
    : window_(window), message_(message), queue_(kQueuedRecords), started_(false) {
    started_ = queue_.ready() && start_detached(run, this);
}

void Courier::hand_over(void* record) {
    if (started_)
        queue_.push(record);
    else
        deliver(window_, message_, record);
}

unsigned __stdcall Courier::run(void* self) {
    Courier* c = static_cast<Courier*>(self);
    for (;;) deliver(c->window_, c->message_, c->queue_.pop());
}

void posio::net::hand_over(Courier* courier, HWND* window, UINT message, void* record) {
    if (courier)
        courier->hand_over(record);
    else
        deliver(window, message, record);
}

POSIO_FN(void) ReleasePrinterParamInfo(void* record) { std::free(record); }

namespace {

// The host's calls (set-up, send, close) take turns, so that none sends on
// a socket that another is closing.
std::mutex hostCalls;
// Receivers take the open socket for one wait and receive at a time (a
// lease), and a socket is closed only when no lease of it is left: a
// receiver never passes the system a handle value that has been closed,
// which the system may have given to another socket of the host by then.
std::mutex leaseLock;
std::condition_variable leaseEnded;
int leases = 0;

SOCKET take_search_socket() {
    std::lock_guard<std::mutex> hold(leaseLock);
    const SOCKET s = searchSocket.load();
    if (s != INVALID_SOCKET) ++leases;
    return s;
}

// Ends a lease of s; a socket found gone is forgotten (not closed: its
// handle value is no longer the library's), so that the next search sets
// up a new one.
void give_back_search_socket(SOCKET s, bool gone) {
    {
        std::lock_guard<std::mutex> hold(leaseLock);
        SOCKET open = s;
        if (gone) searchSocket.compare_exchange_strong(open, INVALID_SOCKET);
        --leases;
    }
    leaseEnded.notify_all();
}

// Closes the search socket after a failure, with hostCalls held. The
// variable is cleared first, so that no receiver takes the socket again;
// then the leases still running end (within kReceiverWaitMs) before the
// socket is closed.
void drop_search_socket() {
    SOCKET s;
    {
        std::unique_lock<std::mutex> hold(leaseLock);
        s = searchSocket.exchange(INVALID_SOCKET);
        leaseEnded.wait(hold, [] { return leases == 0; });
    }
    if (s == INVALID_SOCKET) return;  // a receiver found it gone meanwhile
    closesocket(s);
    WSACleanup();
}

bool set_up_search_socket(const unsigned char* local) {
    // Winsock first: the byte-order helpers below are its functions too.
    const SOCKET s = open_udp_socket();
    if (s == INVALID_SOCKET) return false;
    std::memset(&searchDestination, 0, sizeof searchDestination);
    searchDestination.sin_family = AF_INET;
    searchDestination.sin_port = htons(kSearchPort);
    searchDestination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    set_receive_buffer(s);
    if (!bind_send_port(s, local)) {
        closesocket(s);
        WSACleanup();
        return false;
    }
    searchSocket.store(s);
    return true;
}

// Starts the receiver once per process, for the first call that names a
// window variable: a receiver without one could deliver nothing, ever. The
// flag is claimed here rather than by the thread itself, so that a second
// call right after this one (after a failed send) cannot start a second
// receiver before the first has run.
void start_receiver_once(HWND* window) {
    if (!window || searchReceiverStarted.exchange(true)) return;
    if (!start_detached(UDPRecvSearchPrinterResult, window)) searchReceiverStarted.store(false);
}

}  // namespace

POSIO_FN(int) sendUDPDataSearchPrinter(HWND* window, const char* localIp, const char* data,
                                       int length) {
    unsigned char local[4];
    if (!parse_ipv4(localIp, local)) return posio::failed(0, "the local address is not a dotted-decimal IPv4 address");
    if (length < 0 || (!data && length > 0)) return posio::failed(0, "length is negative, or data is NULL");
    std::lock_guard<std::mutex> turn(hostCalls);
    if (searchSocket.load() == INVALID_SOCKET && !set_up_search_socket(local)) return 0;
    start_receiver_once(window);
    const int sent = sendto(searchSocket.load(), data, length, 0,
                            reinterpret_cast<const sockaddr*>(&searchDestination),
                            sizeof searchDestination);
    if (sent == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        drop_search_socket();
        posio::fail_stepf(static_cast<unsigned long>(error), "sendto 255.255.255.255:%u", kSearchPort);
        return 0;
    }
    return 1;
}

POSIO_FN(void) recvUDPSearchResult(HWND* window) {
    searchReceiverStarted.store(true);
    // The receiver lives as long as the process, and so does its courier.
    Courier* courier = new (std::nothrow) Courier(window, WM_NET_SEARCH_RESULT);
    ReceivePause pause;
    for (;;) {
        unsigned char buf[kReceiveBytes];
        std::memset(buf, 0, sizeof buf);
        const SOCKET s = take_search_socket();
        if (s == INVALID_SOCKET) {
            Sleep(kClosedSocketPauseMs);
            continue;
        }
        if (auto hook = posio::netsearch_seams().receiverHoldsSocket.load()) hook(s);
        // A bounded wait, so that a failed send never waits long for the
        // lease to end; the receive then finds its datagram at once.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait = {0, kReceiverWaitMs * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        const int got = ready > 0 ? recv(s, reinterpret_cast<char*>(buf), sizeof buf, 0) : 0;
        const bool failed = ready < 0 || got < 0;
        const int error = failed ? WSAGetLastError() : 0;
        give_back_search_socket(s, failed && socket_gone(error));
        if (failed) pause_after_receive_error(pause, error);
        if (ready == 0 || failed) continue;
        pause.after_success();
        unsigned char record[kSearchRecordBytes];
        if (!parse_search_reply(buf, static_cast<std::size_t>(got), record)) continue;
        void* copy = new_record(record, sizeof record);
        if (copy) hand_over(courier, window, WM_NET_SEARCH_RESULT, copy);
    }
}

POSIO_EXTERN_C unsigned __stdcall UDPRecvSearchPrinterResult(void* arg) {
    recvUDPSearchResult(static_cast<HWND*>(arg));
    return 0;
}

static_assert(sizeof(SearchPrinterParamInfo) == kSearchRecordBytes, "search record size");
static_assert(offsetof(SearchPrinterParamInfo, ipAddr) == kRecIp, "search record ipAddr");
static_assert(offsetof(SearchPrinterParamInfo, subnetMask) == kRecMask, "search record mask");
static_assert(offsetof(SearchPrinterParamInfo, gateway) == kRecGateway, "search record gateway");
static_assert(offsetof(SearchPrinterParamInfo, port) == kRecPort, "search record port");
static_assert(offsetof(SearchPrinterParamInfo, tailByte) == kRecTail, "search record tail");
static_assert(sizeof(PrinterEnetParamInfo) == kPrinterRecordBytes, "printer record size");
static_assert(offsetof(PrinterEnetParamInfo, ipAddr) == kRecIp, "printer record ipAddr");
static_assert(offsetof(PrinterEnetParamInfo, subnetMask) == kRecMask, "printer record mask");
static_assert(offsetof(PrinterEnetParamInfo, gateway) == kRecGateway, "printer record gateway");
static_assert(offsetof(PrinterEnetParamInfo, port) == kRecPort, "printer record port");

// The listeners' threads under faults that only this program's own doing
// shows: allocations refused on a library thread (this program replaces
// the global operator new, which the statically linked library uses too),
// and a host that cleans Winsock up once too often, so that the system
// closes every socket of the process, the listener's among them. A
// program of its own, since the second fault ends every socket it has.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "host_window.h"
#include "posio/netsearch.h"
#include "printer_replies.h"

using netsearch_test::HostWindow;
using netsearch_test::UdpPeer;

namespace {

// How many allocations each thread outside the exempt ones (the test's own)
// may make before every further one is refused; -1: no refusals.
std::atomic<int> libraryThreadBudget{-1};
std::atomic<DWORD> exemptThreads[2];
thread_local int allocationsHere = 0;

bool refused() {
    const int budget = libraryThreadBudget.load();
    if (budget < 0) return false;
    const DWORD self = GetCurrentThreadId();
    if (self == exemptThreads[0].load() || self == exemptThreads[1].load()) return false;
    return allocationsHere++ >= budget;
}

void* allocate(std::size_t n) { return refused() ? nullptr : std::malloc(n ? n : 1); }

}  // namespace

// The replacements pair malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

MonitorThreadArg start_arg(unsigned short port, HWND* window) {
    MonitorThreadArg a;
    a.port = port;
    a.window = window;
    return a;
}

std::string reply_of(unsigned char mac) {
    printer_replies::PrinterFacts f;
    f.mac[5] = mac;
    return printer_replies::config_reply(f);
}

}  // namespace

// A listener whose thread cannot allocate its courier, or the courier's
// queue, or anything after them, still delivers every reply: no
// std::bad_alloc ends the thread (or the process, through std::terminate).
TEST(ListenerFaults, RefusedAllocationsOnItsThreadEndNothing) {
    HostWindow w(ReleasePrinterParamInfo);
    exemptThreads[0] = GetCurrentThreadId();
    exemptThreads[1] = GetWindowThreadProcessId(w.hwnd(), nullptr);
    UdpPeer printer;
    for (int budget : {0, 1, 2, 3}) {
        SCOPED_TRACE("allocations allowed on the listener's thread: " + std::to_string(budget));
        libraryThreadBudget = budget;
        const unsigned short port = netsearch_test::free_udp_port();
        MonitorThreadArg arg = start_arg(port, w.handle_variable());
        CreateMonitorUDPThread(&arg);
        ASSERT_TRUE(netsearch_test::send_until_delivered(w, printer, port, reply_of(0x10)));
        ASSERT_TRUE(printer.send_to(port, reply_of(0x11)));
        w.until("001aabff0111");
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(printer.send_to(port, reply_of(0x12)));
        ASSERT_TRUE(printer.send_to(port, reply_of(0x13)));
        EXPECT_EQ(w.until("001aabff0113").size(), 300u);
    }
    libraryThreadBudget = -1;
}

// A host releases Winsock once more than it started it: the system closes
// every socket, the listener's too. The listener neither spins on its dead
// socket nor receives on the handle value, which the host's next socket
// may get; it binds its port again and goes on delivering.
TEST(ListenerFaults, WinsockCleanedUpUnderItCostsNoCoreAndItListensAgain) {
    HostWindow w(ReleasePrinterParamInfo);
    // Its socket is closed by the cleanup below, never by this test.
    UdpPeer* printer = new UdpPeer;
    const unsigned short port = netsearch_test::free_udp_port();
    MonitorThreadArg arg = start_arg(port, w.handle_variable());
    CreateMonitorUDPThread(&arg);
    ASSERT_TRUE(netsearch_test::send_until_delivered(w, *printer, port, reply_of(0x20)));
    printer->abandon();
    int started = 0;
    while (WSACleanup() == 0) ++started;
    ASSERT_GT(started, 0);

    const double spent = netsearch_test::processor_ms_in_a_second();
    std::printf("processor time in the second after the cleanup: %.0f ms\n", spent);
    EXPECT_LT(spent, 200.0) << "a receive loop spins on the dead socket";

    WSADATA wsa;
    for (int i = 0; i < started; ++i) ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    // The host's new sockets get their own datagrams, whatever handle
    // values they were given.
    UdpPeer mine, other;
    ASSERT_TRUE(mine.ok() && other.ok());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(other.send_to(mine.port(), "mine"));
        std::string got;
        EXPECT_TRUE(mine.receive(&got, nullptr, 1000)) << "datagram " << i << " went elsewhere";
    }
    w.take();
    EXPECT_TRUE(netsearch_test::send_until_delivered(w, other, port, reply_of(0x21)))
        << "the listener did not bind its port again";
}

// The broadcast search, the host's address and the listeners against a
// printer in a network namespace of its own. Runs only inside the host
// namespace that tests/netsearch/netns_test.sh makes (10.77.0.1 on one veth
// adapter, 10.78.0.1 on a second named "Virtual..."), with the UDP printer
// at 10.77.0.2: search port 1460, request port 1461. Started by hand
// elsewhere, every test is skipped, since the search broadcasts; where the
// script or the harness promised the namespace, a missing one fails. A crowd of POSIO_CROWD printers
// (10.79.x.y, all held by the printer namespace) answers one request at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_window.h"
#include "netsearch/datagram.h"
#include "netsearch/search_state.h"
#include "netsearch/seams.h"
#include "posio/netsearch.h"

#include <tlhelp32.h>

using netsearch_test::Delivery;
using netsearch_test::HostWindow;
using netsearch_test::StdoutCapture;
using netsearch_test::UdpPeer;

namespace {

const char kHost[] = "10.77.0.1";
const char kPrinter[] = "10.77.0.2";
const unsigned short kRequestPort = 1461;

bool promised(const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
}

// Why this is not the namespace that netns_test.sh made, or nullptr.
const char* not_in_test_namespace() {
    const char* flag = std::getenv("POSIO_NETNS");
    if (!flag || std::strcmp(flag, "1") != 0) return "POSIO_NETNS is not 1";
    // And the namespace's own adapter is there: never broadcast elsewhere.
    // A TCP bind tells: Wine binds a UDP socket to an address that is not
    // the machine's, as if it were.
    static const bool winsock = [] {
        WSADATA w;
        return WSAStartup(MAKEWORD(2, 2), &w) == 0;
    }();
    if (!winsock) return "Winsock did not start";
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(kHost);
    const bool local = probe != INVALID_SOCKET && bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (probe != INVALID_SOCKET) closesocket(probe);
    return local ? nullptr : "the namespace's address 10.77.0.1 is not this machine's";
}

#define NEED_NAMESPACE()                                                                 \
    do {                                                                                 \
        if (const char* why = not_in_test_namespace()) {                                 \
            if (promised("POSIO_NETNS") || promised("POSIO_HARNESS")) FAIL() << why;      \
            GTEST_SKIP() << "runs only inside netns_test.sh's namespaces: " << why;      \
        }                                                                                \
    } while (0)

size_t threads_of_this_process() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 t;
    t.dwSize = sizeof t;
    size_t n = 0;
    for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

int search(HWND* window, const std::string& request) {
    return sendUDPDataSearchPrinter(window, kHost, request.data(), static_cast<int>(request.size()));
}

// The MAC of the printer's replies, and of the one reply to a request
// with MARK n.
const char kPrinterMac[] = "001aabff0110";
std::string mark_mac(int n) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "001aabff01%02x", n);
    return mac;
}

void expect_search_record(const Delivery& d, const std::string& mac, const char* ip,
                          const char* mask, const char* gateway, unsigned char tail) {
    EXPECT_EQ(d.message, static_cast<UINT>(0x502));
    EXPECT_EQ(d.wParam, 0u);
    ASSERT_EQ(d.bytes.size(), 260u);
    EXPECT_EQ(d.mac(), mac);
    EXPECT_STREQ(d.text(64), ip);
    EXPECT_STREQ(d.text(128), mask);
    EXPECT_STREQ(d.text(192), gateway);
    EXPECT_EQ(d.port(), 9100u);
    EXPECT_EQ(static_cast<unsigned char>(d.bytes[258]), tail);
    EXPECT_EQ(d.bytes[259], '\0');
    for (size_t f : {64u, 128u, 192u})
        for (size_t i = f + std::strlen(d.text(f)); i < f + 64; ++i)
            ASSERT_EQ(d.bytes[i], '\0') << "byte " << i;
    for (size_t i = 6; i < 64; ++i) ASSERT_EQ(d.bytes[i], '\0') << "byte " << i;
}

std::size_t crowd_size() {
    const char* n = std::getenv("POSIO_CROWD");
    return n ? std::strtoul(n, nullptr, 10) : 0;
}

// The harness runs the crowd; a run started with POSIO_CROWD=0 by hand
// leaves it out.
#define NEED_CROWD()                                                         \
    do {                                                                     \
        if (crowd_size() == 0) {                                             \
            if (promised("POSIO_HARNESS")) FAIL() << "no crowd in the harness"; \
            GTEST_SKIP() << "no crowd";                                      \
        }                                                                    \
    } while (0)

// Member i of the crowd carries the MAC 00:1a:ac, then i in three bytes.
long member_of(const Delivery& d) {
    const std::string mac = d.mac();
    return mac.compare(0, 6, "001aac") == 0 ? std::strtol(mac.c_str() + 6, nullptr, 16) : -1;
}

// Every member exactly once, in the order they answered (the order of the
// wire), each with its own address.
void expect_whole_crowd(const std::vector<Delivery>& got, std::size_t n, UINT message) {
    EXPECT_EQ(got.size(), n);
    std::set<std::string> addresses;
    long last = -1;
    std::size_t outOfOrder = 0;
    for (const Delivery& d : got) {
        EXPECT_EQ(d.message, message);
        addresses.insert(d.text(64));
        const long m = member_of(d);
        if (m <= last) ++outOfOrder;
        last = m;
    }
    EXPECT_EQ(addresses.size(), n);
    EXPECT_EQ(outOfOrder, 0u) << "records not delivered in the order they arrived";
    for (const std::string& a : addresses) ASSERT_EQ(a.compare(0, 6, "10.79."), 0) << a;
}

// The windows and the host's handle variable of the whole search: the
// receiver keeps the variable of the call that started it for ever.
HostWindow& first_window() {
    static HostWindow* w = new HostWindow(ReleasePrinterParamInfo);
    return *w;
}
HostWindow& second_window() {
    static HostWindow* w = new HostWindow(ReleasePrinterParamInfo);
    return *w;
}
HWND searchTarget;

// Searches with request until a record comes, then takes every record up
// to a marked reply that follows them.
std::vector<Delivery> search_until_delivered(HostWindow& w, const std::string& request, int mark) {
    for (int i = 0; i < 10 && w.count() == 0; ++i) {
        EXPECT_EQ(search(&searchTarget, request), 1);
        w.wait(1, 1000);
    }
    EXPECT_EQ(search(&searchTarget, "SEARCH MARK " + std::to_string(mark)), 1);
    return w.until(mark_mac(mark));
}

}  // namespace

TEST(LocalIp, SkipsTheAdapterDescribedAsVirtual) {
    NEED_NAMESPACE();
    wchar_t out[64];
    std::wmemset(out, L'#', 64);
    EXPECT_EQ(GetLocalIp(out), 0);
    // 10.78.0.1 sits on the later adapter, whose description holds "Virtual".
    EXPECT_EQ(std::wstring(out), L"10.77.0.1");
}

// Inside the namespace, so that a name lookup that is not answered from the
// hosts file goes nowhere but the printer namespace.
TEST(LocalIp, GetIpWritesADottedAddressOrNothing) {
    NEED_NAMESPACE();
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(getIP(out), 0);
    if (out[0] != '#') {
        unsigned char o[4];
        EXPECT_TRUE(posio::net::parse_ipv4(out, o)) << out;
    }
}

TEST(ConfigExchange, BroadcastRequestAndTheListenerDeliversTheSender) {
    NEED_NAMESPACE();
    HostWindow w(ReleasePrinterParamInfo);
    MonitorThreadArg arg = {7002, w.handle_variable()};
    CreateMonitorUDPThread(&arg);
    std::vector<Delivery> got;
    for (int i = 0; i < 10 && got.empty(); ++i) {
        StdoutCapture out;
        ASSERT_EQ(sendUDPPacket(kHost, "255.255.255.255", kRequestPort, "CONFIG 7002"), 1);
        EXPECT_EQ(out.text(), "Finished sending. Closing socket.\nExiting.\n");
        got = w.wait(1, 1000);
    }
    ASSERT_FALSE(got.empty());
    const Delivery& d = got[0];
    EXPECT_EQ(d.message, static_cast<UINT>(0x500));
    EXPECT_EQ(d.mac(), kPrinterMac);
    EXPECT_STREQ(d.text(64), kPrinter);  // the reply itself says 10.77.0.99
    EXPECT_STREQ(d.text(128), "255.255.255.0");
    EXPECT_STREQ(d.text(192), "10.77.0.254");
    EXPECT_EQ(d.port(), 9100u);
}

TEST(ScanExchange, OnlyAnswersToTheCurrentChallengeFromTheRealPrinter) {
    NEED_NAMESPACE();
    HostWindow w(ReleasePrinterParamInfo);
    MonitorThreadArg arg = {7003, w.handle_variable()};
    CreateMonitorScanVQPrinterThread(&arg);
    char old_challenge[11] = {};
    GenRandString(old_challenge, 10);
    const std::string ask_old = std::string("SCAN 7003 ") + old_challenge;
    std::vector<Delivery> got;
    for (int i = 0; i < 10 && got.empty(); ++i) {
        ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, ask_old.c_str()), 1);
        got = w.wait(1, 1000);
    }
    ASSERT_FALSE(got.empty());
    EXPECT_STREQ(got[0].text(64), kPrinter);
    EXPECT_EQ(got[0].mac(), kPrinterMac);
    ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, (ask_old + " MARK 1").c_str()), 1);
    w.until(mark_mac(1));

    char fresh[11] = {};
    do {
        Sleep(200);
        GenRandString(fresh, 10);
    } while (std::strcmp(fresh, old_challenge) == 0);
    // An answer to the old challenge, then one to the new: only the second
    // is delivered, and it comes first.
    ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, ask_old.c_str()), 1);
    ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, (std::string("SCAN 7003 ") + fresh + " MARK 2").c_str()), 1);
    EXPECT_TRUE(w.until(mark_mac(2)).empty()) << "an answer to the previous challenge was delivered";
}

// The library has one search socket and one receiver for the life of the
// process, so their whole life is one test, in the order it goes.
TEST(Search, TheOneSocketAndItsReceiverFromTheFirstCallOn) {
    NEED_NAMESPACE();
    {
        SCOPED_TRACE("without a window the first call only binds and sends");
        ASSERT_EQ(searchSocket.load(), INVALID_SOCKET);
        const size_t threads = threads_of_this_process();
        EXPECT_EQ(sendUDPDataSearchPrinter(nullptr, kHost, "SEARCH", 6), 1);
        EXPECT_NE(searchSocket.load(), INVALID_SOCKET);
        EXPECT_FALSE(searchReceiverStarted.load());
        EXPECT_EQ(threads_of_this_process(), threads);
    }
    {
        SCOPED_TRACE("the first call with a window starts one receiver; replies count from the tag");
        first_window();
        searchTarget = first_window().hwnd();
        const SOCKET open = searchSocket.load();
        const size_t threads = threads_of_this_process();
        std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH PREFIXED", 1);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(searchSocket.load(), open);  // the open socket was not set up again
        EXPECT_TRUE(searchReceiverStarted.load());
        // The receiver, and the thread that hands its records to the window.
        EXPECT_EQ(threads_of_this_process(), threads + 2);
        for (const Delivery& d : got)
            expect_search_record(d, kPrinterMac, "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
    }
    {
        SCOPED_TRACE("only the tag gives zeros and the data port");
        std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH BARE", 2);
        ASSERT_FALSE(got.empty());
        for (const Delivery& d : got) expect_search_record(d, "000000000000", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0);
    }
    {
        SCOPED_TRACE("an open socket only sends, and the window is read at delivery");
        const SOCKET before = searchSocket.load();
        HostWindow& second = second_window();  // its own thread starts here, before the count
        const size_t threads = threads_of_this_process();
        // The host points its variable at another window; the window
        // argument of this later call is not used at all.
        searchTarget = second.hwnd();
        static HWND unused = first_window().hwnd();
        ASSERT_EQ(sendUDPDataSearchPrinter(&unused, kHost, "SEARCH", 6), 1);
        std::vector<Delivery> got = second.wait(1);
        ASSERT_EQ(got.size(), 1u);
        expect_search_record(got[0], kPrinterMac, "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
        second.take();
        EXPECT_EQ(searchSocket.load(), before);
        EXPECT_EQ(threads_of_this_process(), threads);
        // Back to the first window: the next record it gets is the mark's;
        // one of that search delivered there as well would come before it.
        searchTarget = first_window().hwnd();
        ASSERT_EQ(search(&searchTarget, "SEARCH MARK 3"), 1);
        EXPECT_TRUE(first_window().until(mark_mac(3)).empty());
    }
    {
        SCOPED_TRACE("the open socket holds port 6000 against the senders");
        ASSERT_NE(searchSocket.load(), INVALID_SOCKET);
        StdoutCapture out;
        EXPECT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, "CONFIG 7002"), 0);
        EXPECT_EQ(sendUDPData(kHost, kPrinter, kRequestPort, "CONFIG 7002", 11), 0);
        EXPECT_EQ(out.text(), "");
        UdpPeer second(6000, kHost);
        EXPECT_FALSE(second.ok());
    }
    {
        SCOPED_TRACE("a failed send closes the socket and the next call binds again");
        const size_t threads = threads_of_this_process();
        const std::string too_big(70000, 'x');  // more than one datagram holds
        EXPECT_EQ(search(&searchTarget, too_big), 0);
        EXPECT_EQ(searchSocket.load(), INVALID_SOCKET);
        {
            UdpPeer free_again(6000, kHost);  // the port was released
            EXPECT_TRUE(free_again.ok());
        }
        // The receiver moves to the new socket; no second receiver starts.
        std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH", 4);
        ASSERT_FALSE(got.empty());
        EXPECT_NE(searchSocket.load(), INVALID_SOCKET);
        EXPECT_EQ(threads_of_this_process(), threads);
        expect_search_record(got[0], kPrinterMac, "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
    }
    {
        SCOPED_TRACE("a failed send never leaves the receiver a closed socket's handle value");
        // The receiver is held just after it took the open socket, while a
        // failed send closes it and the host makes sockets of its own, one
        // of which may get the freed handle value; then it goes on.
        static const HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        static const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(taken);
        ResetEvent(go);
        posio::NetsearchSeamsOverride restore(posio::netsearch_seams());
        posio::netsearch_seams().receiverHoldsSocket = [](SOCKET) {
            posio::netsearch_seams().receiverHoldsSocket = nullptr;  // once
            SetEvent(taken);
            WaitForSingleObject(go, 1000);
        };
        ASSERT_EQ(search(&searchTarget, "SEARCH"), 1);  // a reply, after which it takes it again
        ASSERT_EQ(WaitForSingleObject(taken, 3000), WAIT_OBJECT_0);
        const SOCKET held = searchSocket.load();
        EXPECT_EQ(search(&searchTarget, std::string(70000, 'x')), 0);
        std::vector<std::unique_ptr<UdpPeer>> own;
        UdpPeer* mine = nullptr;
        for (int i = 0; i < 16 && !mine; ++i) {
            own.push_back(std::make_unique<UdpPeer>(0, kHost));
            if (own.back()->handle() == held) mine = own.back().get();
        }
        if (!mine) mine = own.front().get();
        SetEvent(go);
        Sleep(100);  // a receiver that took the value now waits on it
        UdpPeer sender(0, kHost);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(sender.send_to(mine->port(), "the host's own", kHost));
            std::string got;
            EXPECT_TRUE(mine->receive(&got, nullptr, 1000)) << "the receiver took datagram " << i;
        }
    }
    {
        SCOPED_TRACE("a search socket closed under the receiver costs no core; the next search sets it up");
        std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH", 6);
        ASSERT_FALSE(got.empty());
        const SOCKET open = searchSocket.load();
        ASSERT_NE(open, INVALID_SOCKET);
        closesocket(open);  // as a host that closes a handle it does not own
        const double spent = netsearch_test::processor_ms_in_a_second();
        std::printf("processor time in the second after the close: %.0f ms\n", spent);
        EXPECT_LT(spent, 200.0) << "the receiver spins on the dead socket";
        EXPECT_EQ(searchSocket.load(), INVALID_SOCKET) << "the dead socket is still the search socket";
        got = search_until_delivered(first_window(), "SEARCH", 7);
        ASSERT_FALSE(got.empty());
        expect_search_record(got[0], kPrinterMac, "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
    }
    {
        SCOPED_TRACE("malformed addresses and arguments are refused before anything is sent");
        const SOCKET before = searchSocket.load();
        EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, "10.77.0", "SEARCH", 6), 0);
        EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, nullptr, "SEARCH", 6), 0);
        EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, kHost, nullptr, 6), 0);
        EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, kHost, "SEARCH", -1), 0);
        EXPECT_EQ(searchSocket.load(), before);  // and the open socket stays
    }
    if (crowd_size() > 0) {
        SCOPED_TRACE("one search lists every printer of a crowd");
        const std::size_t n = crowd_size();
        ASSERT_EQ(search(&searchTarget, "SEARCH CROWD"), 1);
        first_window().wait(n, 30000);
        ASSERT_EQ(search(&searchTarget, "SEARCH MARK 5"), 1);
        expect_whole_crowd(first_window().until(mark_mac(5), 30000), n, 0x502);
    } else if (promised("POSIO_HARNESS")) {
        ADD_FAILURE() << "no crowd in the harness";
    }
    // A failed send closes the socket: port 6000 is free again for the
    // tests that come after, as it was before.
    EXPECT_EQ(search(&searchTarget, std::string(70000, 'x')), 0);
    EXPECT_EQ(searchSocket.load(), INVALID_SOCKET);
}

// ---- the configuration senders, on the namespace's own loopback -----------

TEST(ConfigSenders, SendExactlyTheirBytesFromPort6000AndReport) {
    NEED_NAMESPACE();
    UdpPeer dest;
    struct Case {
        const char* what;
        std::string expected;
        int (*send)(unsigned short port);
    } cases[] = {
        {"empty text", std::string(1, '\0'),
         [](unsigned short p) { return sendUDPPacket("127.0.0.1", "127.0.0.1", p, ""); }},
        {"text", std::string("SET IP 10.0.0.7\0", 16),
         [](unsigned short p) { return sendUDPPacket("127.0.0.1", "127.0.0.1", p, "SET IP 10.0.0.7"); }},
        {"bytes", std::string("\x00\xff\x00VQ", 5),
         [](unsigned short p) { return sendUDPData("127.0.0.1", "127.0.0.1", p, "\x00\xff\x00VQ!", 5); }},
        {"no bytes", std::string(),
         [](unsigned short p) { return sendUDPData("127.0.0.1", "127.0.0.1", p, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(c.send(dest.port()), 1) << c.what;
        EXPECT_EQ(out.text(), "Finished sending. Closing socket.\nExiting.\n") << c.what;
        std::string got;
        sockaddr_in from;
        ASSERT_TRUE(dest.receive(&got, &from)) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(ntohs(from.sin_port), 6000) << c.what;
        EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1")) << c.what;
    }
}

TEST(ConfigSenders, RefusedQuietlyWhenPort6000IsTakenOrArgumentsAreBad) {
    NEED_NAMESPACE();
    UdpPeer dest;
    struct Case {
        const char* what;
        int result;
    };
    std::vector<Case> cases;
    {
        UdpPeer holder(6000, "127.0.0.1");  // as the open search socket would
        ASSERT_TRUE(holder.ok());
        StdoutCapture out;
        cases.push_back({"port taken, text", sendUDPPacket("127.0.0.1", "127.0.0.1", dest.port(), "x")});
        cases.push_back({"port taken, data", sendUDPData("127.0.0.1", "127.0.0.1", dest.port(), "x", 1)});
        // Malformed texts must not become 255.255.255.255.
        cases.push_back({"bad destination", sendUDPData("127.0.0.1", "printer", dest.port(), "x", 1)});
        cases.push_back({"bad local", sendUDPData("localhost", "127.0.0.1", dest.port(), "x", 1)});
        cases.push_back({"null text", sendUDPPacket("127.0.0.1", "127.0.0.1", dest.port(), nullptr)});
        cases.push_back({"null data", sendUDPData("127.0.0.1", "127.0.0.1", dest.port(), nullptr, 3)});
        cases.push_back({"negative", sendUDPData("127.0.0.1", "127.0.0.1", dest.port(), "x", -1)});
        cases.push_back({"too long", sendUDPData("127.0.0.1", "127.0.0.1", dest.port(),
                                                 std::string(65508, 'x').c_str(), 65508)});
        EXPECT_EQ(out.text(), "");
    }
    for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.what;
    // A datagram of the calls above would stand before this one.
    UdpPeer marker;
    ASSERT_TRUE(marker.send_to(dest.port(), "marker"));
    std::string got;
    ASSERT_TRUE(dest.receive(&got));
    EXPECT_EQ(got, "marker") << "something was sent";
}

// ---- a crowd: POSIO_CROWD printers answering one request at once ----------

namespace {

// Asks the printer namespace from a socket of the test's own (the search
// socket may hold port 6000): the crowd answers to this host at the port in
// the request.
void ask_printer(const std::string& request) {
    UdpPeer asker(0, kHost);
    ASSERT_TRUE(asker.ok());
    ASSERT_TRUE(asker.send_to(kRequestPort, request, kPrinter));
}

// A listener started with `start` on `port` and a window of its own gets
// the whole crowd's answers to `request` + " CROWD"; `request` + " MARK n"
// asks for one marked reply.
void expect_listener_keeps_up(void (*start)(MonitorThreadArg*), unsigned short port, const std::string& request) {
    const std::size_t n = crowd_size();
    HostWindow w(ReleasePrinterParamInfo);
    MonitorThreadArg arg = {port, w.handle_variable()};
    start(&arg);
    // The listener binds at some moment after the start call returned:
    // marked replies until one is delivered.
    for (int i = 0; i < 50 && w.count() == 0; ++i) {
        ask_printer(request + " MARK 6");
        w.wait(1, 200);
    }
    ASSERT_GT(w.count(), 0u) << "the listener on port " << port << " never delivered";
    ask_printer(request + " MARK 7");
    w.until(mark_mac(7));
    ask_printer(request + " CROWD");
    w.wait(n, 30000);
    ask_printer(request + " MARK 8");
    expect_whole_crowd(w.until(mark_mac(8), 30000), n, 0x500);
}

}  // namespace

TEST(Crowd, TheConfigurationListenerKeepsUpWithTheBurst) {
    NEED_NAMESPACE();
    NEED_CROWD();
    expect_listener_keeps_up(CreateMonitorUDPThread, 7012, "CONFIG 7012");
}

TEST(Crowd, TheScanListenerKeepsUpWithTheBurst) {
    NEED_NAMESPACE();
    NEED_CROWD();
    char challenge[11] = {};
    GenRandString(challenge, 10);
    expect_listener_keeps_up(CreateMonitorScanVQPrinterThread, 7013, std::string("SCAN 7013 ") + challenge);
}

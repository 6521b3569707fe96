// The broadcast search, the host's address and the listeners against a
// printer in a network namespace of its own. Runs only inside the host
// namespace that tests/netsearch/netns_test.sh makes (10.77.0.1 on one veth
// adapter, 10.78.0.1 on a second named "Virtual..."), with the UDP printer
// at 10.77.0.2: search port 1460, request port 1461. Anywhere else every
// test is skipped, since the search broadcasts. A crowd of POSIO_CROWD printers
// (10.79.x.y, all held by the printer namespace) answers one request at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host_window.h"
#include "netsearch/datagram.h"
#include "netsearch/search_state.h"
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

bool in_test_namespace() {
    const char* flag = std::getenv("POSIO_NETNS");
    if (!flag || std::strcmp(flag, "1") != 0) return false;
    // And the namespace's own adapter is there: never broadcast elsewhere.
    UdpPeer probe(0, kHost);
    return probe.ok();
}

#define NEED_NAMESPACE() \
    if (!in_test_namespace()) GTEST_SKIP() << "runs only inside netns_test.sh's namespaces"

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

std::vector<Delivery> search_until_delivered(HostWindow& w, const std::string& request) {
    for (int i = 0; i < 10 && w.count() == 0; ++i) {
        EXPECT_EQ(search(&searchTarget, request), 1);
        w.wait(1, 1000);
    }
    Sleep(200);
    return w.take();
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
    EXPECT_EQ(d.mac(), "001aabff0110");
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
    EXPECT_EQ(got[0].mac(), "001aabff0110");
    Sleep(200);
    w.take();

    char fresh[11] = {};
    do {
        Sleep(200);
        GenRandString(fresh, 10);
    } while (std::strcmp(fresh, old_challenge) == 0);
    ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, ask_old.c_str()), 1);
    Sleep(500);
    EXPECT_EQ(w.count(), 0u) << "an answer to the previous challenge was delivered";
    ASSERT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, (std::string("SCAN 7003 ") + fresh).c_str()), 1);
    EXPECT_EQ(w.wait(1).size(), 1u);
}

// The search tests run in this order: they share the library's one search
// socket and its one receiver.
TEST(Search, WithoutAWindowTheFirstCallOnlyBindsAndSends) {
    NEED_NAMESPACE();
    ASSERT_EQ(searchSocket.load(), INVALID_SOCKET);
    const size_t threads = threads_of_this_process();
    EXPECT_EQ(sendUDPDataSearchPrinter(nullptr, kHost, "SEARCH", 6), 1);
    EXPECT_NE(searchSocket.load(), INVALID_SOCKET);
    EXPECT_FALSE(searchReceiverStarted.load());
    EXPECT_EQ(threads_of_this_process(), threads);
}

TEST(Search, FirstCallWithAWindowStartsOneReceiverAndRepliesCountFromTheTag) {
    NEED_NAMESPACE();
    first_window();
    searchTarget = first_window().hwnd();
    const SOCKET open = searchSocket.load();
    const size_t threads = threads_of_this_process();
    std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH PREFIXED");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(searchSocket.load(), open);  // the open socket was not set up again
    EXPECT_TRUE(searchReceiverStarted.load());
    // The receiver, and the thread that hands its records to the window.
    EXPECT_EQ(threads_of_this_process(), threads + 2);
    for (const Delivery& d : got)
        expect_search_record(d, "001aabff0110", "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
}

TEST(Search, OnlyTheTagGivesZerosAndTheDataPort) {
    NEED_NAMESPACE();
    std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH BARE");
    ASSERT_FALSE(got.empty());
    for (const Delivery& d : got)
        expect_search_record(d, "000000000000", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0);
}

TEST(Search, OpenSocketOnlySendsAndTheWindowIsReadAtDelivery) {
    NEED_NAMESPACE();
    const SOCKET before = searchSocket.load();
    HostWindow& second = second_window();  // its own thread starts here, before the count
    const size_t threads = threads_of_this_process();
    // The host points its variable at another window; the window argument
    // of this later call is not used at all.
    searchTarget = second.hwnd();
    static HWND unused = first_window().hwnd();
    ASSERT_EQ(sendUDPDataSearchPrinter(&unused, kHost, "SEARCH", 6), 1);
    std::vector<Delivery> got = second_window().wait(1);
    ASSERT_EQ(got.size(), 1u);
    expect_search_record(got[0], "001aabff0110", "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
    Sleep(200);
    EXPECT_EQ(first_window().count(), 0u);
    second_window().take();
    EXPECT_EQ(searchSocket.load(), before);
    EXPECT_EQ(threads_of_this_process(), threads);
    searchTarget = first_window().hwnd();
}

TEST(Search, OpenSocketHoldsPort6000AgainstTheSenders) {
    NEED_NAMESPACE();
    ASSERT_NE(searchSocket.load(), INVALID_SOCKET);
    StdoutCapture out;
    EXPECT_EQ(sendUDPPacket(kHost, kPrinter, kRequestPort, "CONFIG 7002"), 0);
    EXPECT_EQ(sendUDPData(kHost, kPrinter, kRequestPort, "CONFIG 7002", 11), 0);
    EXPECT_EQ(out.text(), "");
    UdpPeer second(6000, kHost);
    EXPECT_FALSE(second.ok());
}

TEST(Search, AFailedSendClosesTheSocketAndTheNextCallBindsAgain) {
    NEED_NAMESPACE();
    const size_t threads = threads_of_this_process();
    const std::string too_big(70000, 'x');  // more than one datagram holds
    EXPECT_EQ(search(&searchTarget, too_big), 0);
    EXPECT_EQ(searchSocket.load(), INVALID_SOCKET);
    {
        UdpPeer free_again(6000, kHost);  // the port was released
        EXPECT_TRUE(free_again.ok());
    }

    // The receiver moves to the new socket; no second receiver starts.
    std::vector<Delivery> got = search_until_delivered(first_window(), "SEARCH");
    ASSERT_FALSE(got.empty());
    EXPECT_NE(searchSocket.load(), INVALID_SOCKET);
    EXPECT_EQ(threads_of_this_process(), threads);
    expect_search_record(got[0], "001aabff0110", "10.77.0.99", "255.255.255.0", "10.77.0.254", 0x5c);
}

TEST(Search, MalformedAddressesAndArgumentsAreRefusedBeforeAnythingIsSent) {
    NEED_NAMESPACE();
    const SOCKET before = searchSocket.load();
    EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, "10.77.0", "SEARCH", 6), 0);
    EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, nullptr, "SEARCH", 6), 0);
    EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, kHost, nullptr, 6), 0);
    EXPECT_EQ(sendUDPDataSearchPrinter(&searchTarget, kHost, "SEARCH", -1), 0);
    EXPECT_EQ(searchSocket.load(), before);  // and the open socket stays
}

// ---- a crowd: POSIO_CROWD printers answering one request at once ----------

namespace {

std::size_t crowd_size() {
    const char* n = std::getenv("POSIO_CROWD");
    return n ? std::strtoul(n, nullptr, 10) : 0;
}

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

// Asks the printer namespace from a socket of the test's own (the search
// socket may hold port 6000): the crowd answers to this host at the port in
// the request.
void ask_crowd(const std::string& request) {
    UdpPeer asker(0, kHost);
    ASSERT_TRUE(asker.ok());
    ASSERT_TRUE(asker.send_to(kRequestPort, request, kPrinter));
}

// A listener started with `start` on `port` and a window of its own gets
// the whole crowd's answers to `request`.
void expect_listener_keeps_up(void (*start)(MonitorThreadArg*), unsigned short port, const std::string& request) {
    const std::size_t n = crowd_size();
    HostWindow w(ReleasePrinterParamInfo);
    MonitorThreadArg arg = {port, w.handle_variable()};
    start(&arg);
    Sleep(300);  // bound before the crowd answers
    ask_crowd(request);
    w.wait(n, 30000);
    Sleep(300);  // and nothing more comes
    expect_whole_crowd(w.take(), n, 0x500);
}

}  // namespace

TEST(Crowd, TheConfigurationListenerKeepsUpWithTheBurst) {
    NEED_NAMESPACE();
    if (crowd_size() == 0) GTEST_SKIP() << "no crowd";
    expect_listener_keeps_up(CreateMonitorUDPThread, 7012, "CONFIG 7012 CROWD");
}

TEST(Crowd, TheScanListenerKeepsUpWithTheBurst) {
    NEED_NAMESPACE();
    if (crowd_size() == 0) GTEST_SKIP() << "no crowd";
    char challenge[11] = {};
    GenRandString(challenge, 10);
    expect_listener_keeps_up(CreateMonitorScanVQPrinterThread, 7013, std::string("SCAN 7013 ") + challenge + " CROWD");
}

// After the search tests above: the receiver and its window are theirs.
TEST(Crowd, OneSearchListsEveryPrinter) {
    NEED_NAMESPACE();
    const std::size_t n = crowd_size();
    if (n == 0) GTEST_SKIP() << "no crowd";
    searchTarget = first_window().hwnd();
    first_window().take();
    ASSERT_EQ(search(&searchTarget, "SEARCH CROWD"), 1);
    first_window().wait(n, 30000);
    Sleep(300);
    expect_whole_crowd(first_window().take(), n, 0x502);
}

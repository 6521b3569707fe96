// The scan and configuration listeners, the configuration senders and the
// TCP exchanges against real peers on 127.0.0.1, with a real host window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host_window.h"
#include "posio/netsearch.h"
#include "printer_replies.h"
#include "tcp_printer.h"

extern char challengeStore[260];

using printer_replies::PrinterFacts;
using netsearch_test::Delivery;
using netsearch_test::HostWindow;
using netsearch_test::StdoutCapture;
using netsearch_test::UdpPeer;

namespace {

PrinterFacts facts_with_mac(unsigned char last) {
    PrinterFacts f;
    f.mac[5] = last;
    f.ip[0] = 10, f.ip[1] = 9, f.ip[2] = 9, f.ip[3] = 9;  // never the sender's address
    return f;
}

std::string new_challenge(int length) {
    std::string c(static_cast<size_t>(length), '\0');
    GenRandString(&c[0], length);
    return c;
}

// Sends `reply` to the listener until one record arrives: the listener binds
// its port at some moment after its start call returned. Later copies of
// the reply that were still on their way are awaited and forgotten.
void until_listening(HostWindow& w, UdpPeer& printer, unsigned short port, const std::string& reply) {
    for (int i = 0; i < 50 && w.count() == 0; ++i) {
        printer.send_to(port, reply);
        w.wait(1, 200);
    }
    ASSERT_GT(w.count(), 0u) << "the listener on port " << port << " never delivered";
    Sleep(300);
    w.take();
}

// Sends each datagram, then a marker reply that must be the next record:
// everything sent before the marker was dropped.
void expect_dropped(HostWindow& w, UdpPeer& printer, unsigned short port,
                    const std::vector<std::string>& datagrams, const std::string& marker,
                    const std::string& marker_mac) {
    for (const std::string& d : datagrams) ASSERT_TRUE(printer.send_to(port, d));
    ASSERT_TRUE(printer.send_to(port, marker));
    std::vector<Delivery> got = w.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mac(), marker_mac);
    Sleep(100);
    EXPECT_EQ(w.take().size(), 1u);
}

void expect_printer_record(const Delivery& d, const std::string& mac, const char* ip) {
    EXPECT_EQ(d.message, static_cast<UINT>(0x500));
    EXPECT_EQ(d.wParam, 0u);
    ASSERT_EQ(d.bytes.size(), 258u);
    EXPECT_EQ(d.mac(), mac);
    EXPECT_STREQ(d.text(64), ip);
    EXPECT_STREQ(d.text(128), "255.255.255.0");
    EXPECT_STREQ(d.text(192), "10.77.0.254");
    EXPECT_EQ(d.port(), 9100u);
    for (size_t f : {64u, 128u, 192u})
        for (size_t i = f + std::strlen(d.text(f)); i < f + 64; ++i)
            ASSERT_EQ(d.bytes[i], '\0') << "byte " << i;
    for (size_t i = 6; i < 64; ++i) ASSERT_EQ(d.bytes[i], '\0') << "byte " << i;
}

MonitorThreadArg start_arg(unsigned short port, HWND* window) {
    MonitorThreadArg a;
    a.port = port;
    a.window = window;
    return a;
}

}  // namespace

// ---- verified scan ------------------------------------------------------
TEST(ScanListener, DeliversOnlyAnswersToTheCurrentChallenge) {
    HostWindow w(ReleasePrinterParamInfo);
    UdpPeer printer;
    const unsigned short port = netsearch_test::free_udp_port();
    {
        MonitorThreadArg arg = start_arg(port, w.handle_variable());
        CreateMonitorScanVQPrinterThread(&arg);
        arg.port = 1;  // the host may reuse its argument at once
        arg.window = nullptr;
    }
    std::string challenge = new_challenge(12);
    until_listening(w, printer, port, printer_replies::scan_reply(challenge, facts_with_mac(0x10)));

    // The delivered address is the sender's, not the one inside the block.
    ASSERT_TRUE(printer.send_to(port, "junk" + printer_replies::scan_reply(challenge, facts_with_mac(0x21))));
    std::vector<Delivery> got = w.wait(1);
    ASSERT_EQ(got.size(), 1u);
    expect_printer_record(got[0], "001aabff0121", "127.0.0.1");
    w.take();

    std::string damaged = printer_replies::scan_reply(challenge, facts_with_mac(0x22));
    damaged[9 + 18] ^= 0x55;                    // the device block's trailer
    damaged[30 + challenge.size() + 1] ^= 0x55;  // the challenge's trailer
    ASSERT_TRUE(printer.send_to(port, damaged));
    got = w.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mac(), "001aabff0122");
    w.take();

    std::string wrong_length = printer_replies::scan_reply(challenge + "x", facts_with_mac(0x30));
    std::string other = challenge;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    expect_dropped(w, printer, port,
                   {wrong_length, printer_replies::scan_reply(other, facts_with_mac(0x31)),
                    printer_replies::config_reply(facts_with_mac(0x32)), printer_replies::search_reply()},
                   printer_replies::scan_reply(challenge, facts_with_mac(0x33)), "001aabff0133");

    // A new challenge takes effect for the next reply. GenRandString gives
    // the same text within one second, so wait for a different one.
    std::string fresh;
    do {
        Sleep(200);
        fresh = new_challenge(12);
    } while (fresh == challenge);
    expect_dropped(w, printer, port, {printer_replies::scan_reply(challenge, facts_with_mac(0x40))},
                   printer_replies::scan_reply(fresh, facts_with_mac(0x41)), "001aabff0141");
}

TEST(ScanListener, TwoListenersDeliverToTheirOwnWindows) {
    HostWindow a(ReleasePrinterParamInfo), b(ReleasePrinterParamInfo);
    UdpPeer printer;
    const unsigned short pa = netsearch_test::free_udp_port(), pb = netsearch_test::free_udp_port();
    ASSERT_NE(pa, pb);
    MonitorThreadArg arg_a = start_arg(pa, a.handle_variable()), arg_b = start_arg(pb, b.handle_variable());
    CreateMonitorScanVQPrinterThread(&arg_a);
    CreateMonitorScanVQPrinterThread(&arg_b);
    const std::string challenge = new_challenge(8);
    until_listening(a, printer, pa, printer_replies::scan_reply(challenge));
    until_listening(b, printer, pb, printer_replies::scan_reply(challenge));
    ASSERT_TRUE(printer.send_to(pa, printer_replies::scan_reply(challenge, facts_with_mac(0xa1))));
    ASSERT_TRUE(printer.send_to(pb, printer_replies::scan_reply(challenge, facts_with_mac(0xb1))));
    std::vector<Delivery> got_a = a.wait(1), got_b = b.wait(1);
    Sleep(200);
    ASSERT_EQ(a.count(), 1u);
    ASSERT_EQ(b.count(), 1u);
    EXPECT_EQ(got_a[0].mac(), "001aabff01a1");
    EXPECT_EQ(got_b[0].mac(), "001aabff01b1");
}

// ---- configuration listener ---------------------------------------------
TEST(ConfigListener, DeliversTheSenderToTheWindowHeldAtDeliveryTime) {
    HostWindow first(ReleasePrinterParamInfo), second(ReleasePrinterParamInfo);
    static HWND target;  // the host's variable: read by the listener at every delivery
    target = first.hwnd();
    UdpPeer printer;
    const unsigned short port = netsearch_test::free_udp_port();
    MonitorThreadArg arg = start_arg(port, &target);
    CreateMonitorUDPThread(&arg);
    until_listening(first, printer, port, printer_replies::config_reply());

    ASSERT_TRUE(printer.send_to(port, "\x01\x02 VQFOUN?" + printer_replies::config_reply(facts_with_mac(0x51))));
    std::vector<Delivery> got = first.wait(1);
    ASSERT_EQ(got.size(), 1u);
    expect_printer_record(got[0], "001aabff0151", "127.0.0.1");

    target = second.hwnd();
    ASSERT_TRUE(printer.send_to(port, printer_replies::config_reply(facts_with_mac(0x52))));
    got = second.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mac(), "001aabff0152");
    EXPECT_EQ(first.take().size(), 1u);

    // No window behind the handle: nothing is delivered, and the listener
    // goes on with the next reply.
    target = nullptr;
    ASSERT_TRUE(printer.send_to(port, printer_replies::config_reply(facts_with_mac(0x53))));
    Sleep(300);
    target = second.hwnd();
    ASSERT_TRUE(printer.send_to(port, printer_replies::config_reply(facts_with_mac(0x54))));
    got = second.wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].mac(), "001aabff0154");
}

// A burst of malformed datagrams of every kind makes no record, and the
// listener keeps delivering the valid replies sent between them.
TEST(ConfigListener, KeepsDeliveringThroughABurstOfMalformedDatagrams) {
    HostWindow w(ReleasePrinterParamInfo);
    UdpPeer printer;
    const unsigned short port = netsearch_test::free_udp_port();
    MonitorThreadArg arg = start_arg(port, w.handle_variable());
    CreateMonitorUDPThread(&arg);
    until_listening(w, printer, port, printer_replies::config_reply());

    const std::string reply = printer_replies::config_reply(facts_with_mac(0x77));
    const std::string malformed[] = {
        "",
        "VQFOUN",
        std::string("\0VQFOUND", 8) + reply.substr(7),      // tag after a NUL
        std::string(496, 'x') + reply,                       // fields beyond the buffer
        std::string(600, 'V'),                               // longer than the buffer
        reply.substr(0, 6) + "d" + reply.substr(7),          // tag misspelt
        "KX5170FOUND" + reply.substr(7),                     // another kind's tag
    };
    const int kMalformed = 10000, kEvery = 1000;
    int valid_sent = 0;
    for (int i = 0; i < kMalformed; ++i) {
        printer.send_to(port, malformed[i % (sizeof malformed / sizeof malformed[0])]);
        if ((i + 1) % kEvery == 0) {
            // Loopback may drop datagrams when the listener falls behind; a
            // valid reply is sent again until it arrives.
            const size_t before = w.count();
            for (int tries = 0; tries < 20 && w.count() == before; ++tries) {
                printer.send_to(port, reply);
                ++valid_sent;
                w.wait(before + 1, 500);
            }
            ASSERT_GT(w.count(), before) << "no delivery after " << i + 1 << " malformed";
        }
    }
    Sleep(300);
    std::vector<Delivery> got = w.take();
    EXPECT_GE(got.size(), static_cast<size_t>(kMalformed / kEvery));
    EXPECT_LE(got.size(), static_cast<size_t>(valid_sent));
    for (const Delivery& d : got) expect_printer_record(d, "001aabff0177", "127.0.0.1");
}

// ---- configuration senders ------------------------------------------------
TEST(ConfigSenders, SendExactlyTheirBytesFromPort6000AndReport) {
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
    std::string got;
    EXPECT_FALSE(dest.receive(&got, nullptr, 300)) << "something was sent";
}

// ---- TCP exchanges --------------------------------------------------------
namespace {

PrinterEnetParamInfo printer_at(unsigned short port) {
    PrinterEnetParamInfo p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.ipAddr, "127.0.0.1");
    p.port = port;
    return p;
}

TcpExchangeEntry inline_entry(const std::string& bytes) {
    TcpExchangeEntry e;
    std::memset(&e, 0, sizeof e);
    e.length = static_cast<int>(bytes.size());
    std::memcpy(e.inlineData, bytes.data(), bytes.size());
    return e;
}

// Starts Winsock and listens for one connection on a free port of
// 127.0.0.1; the caller closes the socket and calls WSACleanup.
SOCKET listen_on_loopback(unsigned short* port) {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    int len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 1);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// Accepts one connection, sends each segment 100 ms apart, then closes.
class AnswerThenClose {
public:
    explicit AnswerThenClose(std::vector<std::string> segments) {
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this, segments] {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            for (const std::string& s : segments) {
                send(c, s.data(), static_cast<int>(s.size()), 0);
                Sleep(100);
            }
            closesocket(c);
        });
    }
    ~AnswerThenClose() {
        thread_.join();
        closesocket(listener_);
        WSACleanup();
    }
    unsigned short port() const { return port_; }

private:
    SOCKET listener_;
    unsigned short port_;
    std::thread thread_;
};

// Accepts one connection and, until the client has gone, either sends a
// byte every 50 ms or stays silent; never closes first.
class Chatterbox {
public:
    explicit Chatterbox(bool talks) {
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this, talks] {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            if (talks) {
                for (int i = 0; i < 1200 && send(c, "s", 1, 0) == 1; ++i) Sleep(50);
            } else {
                char sink[64];
                while (recv(c, sink, sizeof sink, 0) > 0) {
                }
                while (!stop_) Sleep(50);  // the client's drain must not see our close
            }
            closesocket(c);
        });
    }
    ~Chatterbox() {
        stop_ = true;
        thread_.join();
        closesocket(listener_);
        WSACleanup();
    }
    unsigned short port() const { return port_; }

private:
    SOCKET listener_;
    unsigned short port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// Both cases cost 15 s, so they run side by side.
TEST(TcpExchange, SilentAndNeverEndingPrintersEndTheDrainAfter15Seconds) {
    Chatterbox talker(true), silent(false);
    PrinterEnetParamInfo pt = printer_at(talker.port()), ps = printer_at(silent.port());
    StdoutCapture out;
    int rt = -1, rs = -1;
    DWORD tt = 0, ts = 0;
    auto timed = [](const PrinterEnetParamInfo* p, int* r, DWORD* t) {
        const DWORD start = GetTickCount();
        *r = sendTcpData(p, 0, nullptr);
        *t = GetTickCount() - start;
    };
    std::thread a(timed, &pt, &rt, &tt), b(timed, &ps, &rs, &ts);
    a.join();
    b.join();
    const std::string text = out.text();
    EXPECT_EQ(rt, 1);
    EXPECT_EQ(rs, 1);
    for (DWORD t : {tt, ts}) {
        EXPECT_GE(t, 14000u);
        EXPECT_LT(t, 25000u);  // does not hang
    }
    EXPECT_NE(text.find("Bytes received: 1\n"), std::string::npos);
    EXPECT_NE(text.find("recv failed with error: 10060\n"), std::string::npos) << text.substr(0, 200);
}

TEST(TcpExchange, NoEntriesStillConnectShutDownAndDrain) {
    fixtures::TcpPrinter printer;
    PrinterEnetParamInfo p = printer_at(printer.port());
    StdoutCapture out;
    EXPECT_EQ(sendTcpData(&p, 0, nullptr), 1);
    EXPECT_EQ(out.text(), "Connection closed\n");
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "");
    EXPECT_TRUE(conns[0].half_closed);  // and the drain saw the printer's close
}

TEST(TcpExchange, SendsInlineDataForNullPointersAndTheirOwnBytesOtherwise) {
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Answer, {"OK"});
    PrinterEnetParamInfo p = printer_at(printer.port());
    static const unsigned char outside[] = {0x1d, 0x56, 0x00};
    TcpExchangeEntry entries[3] = {inline_entry("\x1b@first"), inline_entry(std::string(512, 'L')),
                                   inline_entry("ignored")};
    entries[2].data = outside;
    entries[2].length = 3;
    StdoutCapture out;
    EXPECT_EQ(sendTcpData(&p, 3, entries), 1);
    EXPECT_EQ(out.text(), "Bytes received: 2\nConnection closed\n");
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "\x1b@first" + std::string(512, 'L') + std::string("\x1d\x56\x00", 3));
}

TEST(TcpExchange, BadListsAndUnreachablePrintersSendNothing) {
    fixtures::TcpPrinter printer;
    PrinterEnetParamInfo p = printer_at(printer.port());
    TcpExchangeEntry too_long = inline_entry("x");
    too_long.length = 513;  // beyond inlineData
    TcpExchangeEntry negative = inline_entry("x");
    negative.length = -1;
    TcpExchangeEntry ok = inline_entry("fine");
    TcpExchangeEntry lists[][2] = {{ok, too_long}, {negative, ok}};
    PrinterEnetParamInfo unreachable = printer_at(fixtures::unused_port());
    PrinterEnetParamInfo bad_text = printer_at(printer.port());
    std::memset(bad_text.ipAddr, '7', sizeof bad_text.ipAddr);  // no terminator at all
    StdoutCapture out;
    EXPECT_EQ(sendTcpData(&p, 2, lists[0]), 0);
    EXPECT_EQ(sendTcpData(&p, 2, lists[1]), 0);
    EXPECT_EQ(sendTcpData(&p, 1, nullptr), 0);
    EXPECT_EQ(sendTcpData(nullptr, 0, nullptr), 0);
    EXPECT_EQ(recvTcpData(nullptr, 0, nullptr), 0);
    EXPECT_EQ(sendTcpData(&unreachable, 1, &ok), 0);
    EXPECT_EQ(recvTcpData(&unreachable, 1, &ok), 0);
    EXPECT_EQ(sendTcpData(&bad_text, 1, &ok), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(printer.accepted(), 0u);
}

TEST(TcpExchange, RecvTriesEveryEntryAndNeverClearsReplies) {
    AnswerThenClose printer({"hello", "world!"});
    PrinterEnetParamInfo p = printer_at(printer.port());
    TcpExchangeEntry entries[3];
    std::memset(entries, 0, sizeof entries);
    for (auto& e : entries) std::memset(e.reply, '#', sizeof e.reply);
    StdoutCapture out;
    EXPECT_EQ(recvTcpData(&p, 3, entries), 1);
    EXPECT_EQ(out.text(),
              "Bytes received: 5\nBytes received: 6\nConnection closed\nConnection closed\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[0].reply), 6), "hello#");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entries[1].reply), 7), "world!#");
    EXPECT_EQ(entries[2].reply[0], '#');
}

// ---- bad arguments of the address helpers -------------------------------
TEST(LocalAddress, NullBuffersAndRecordsAreRefused) {
    EXPECT_EQ(GetLocalIp(nullptr), -1);
    ReleasePrinterParamInfo(nullptr);
}

// The scan and configuration listeners, the configuration senders and the
// TCP exchanges against real peers on 127.0.0.1, with a real host window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/seams.h"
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
// its port at some moment after its start call returned. Then `marker`
// (a reply of the MAC marker_mac), after which the copies of `reply`
// still on their way have come and are forgotten with it.
void until_listening(HostWindow& w, UdpPeer& printer, unsigned short port, const std::string& reply,
                     const std::string& marker, const std::string& marker_mac) {
    for (int i = 0; i < 50 && w.count() == 0; ++i) {
        printer.send_to(port, reply);
        w.wait(1, 200);
    }
    ASSERT_GT(w.count(), 0u) << "the listener on port " << port << " never delivered";
    ASSERT_TRUE(printer.send_to(port, marker));
    w.until(marker_mac);
}

// Sends each datagram, then a marker reply that must be the next record:
// everything sent before the marker was dropped.
void expect_dropped(HostWindow& w, UdpPeer& printer, unsigned short port,
                    const std::vector<std::string>& datagrams, const std::string& marker,
                    const std::string& marker_mac) {
    for (const std::string& d : datagrams) ASSERT_TRUE(printer.send_to(port, d));
    ASSERT_TRUE(printer.send_to(port, marker));
    EXPECT_TRUE(w.until(marker_mac).empty()) << "a datagram before the marker was delivered";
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
    until_listening(w, printer, port, printer_replies::scan_reply(challenge, facts_with_mac(0x10)),
                    printer_replies::scan_reply(challenge, facts_with_mac(0x11)), "001aabff0111");

    // The delivered address is the sender's, not the one inside the block.
    ASSERT_TRUE(printer.send_to(port, "junk" + printer_replies::scan_reply(challenge, facts_with_mac(0x21))));
    std::vector<Delivery> got = w.wait(1);
    ASSERT_EQ(got.size(), 1u);
    expect_printer_record(got[0], "001aabff0121", "127.0.0.1");

    std::string damaged = printer_replies::scan_reply(challenge, facts_with_mac(0x22));
    damaged[9 + 18] ^= 0x55;                    // the device block's trailer
    damaged[30 + challenge.size() + 1] ^= 0x55;  // the challenge's trailer
    ASSERT_TRUE(printer.send_to(port, damaged));
    got = w.until("001aabff0122");
    ASSERT_EQ(got.size(), 1u);  // the one before it
    EXPECT_EQ(got[0].mac(), "001aabff0121");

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
    const std::string marker = printer_replies::scan_reply(challenge, facts_with_mac(0xee));
    until_listening(a, printer, pa, printer_replies::scan_reply(challenge), marker, "001aabff01ee");
    until_listening(b, printer, pb, printer_replies::scan_reply(challenge), marker, "001aabff01ee");
    // Each its own record, then a marker: a record of the other port
    // delivered to the wrong window would stand before the marker.
    ASSERT_TRUE(printer.send_to(pa, printer_replies::scan_reply(challenge, facts_with_mac(0xa1))));
    ASSERT_TRUE(printer.send_to(pb, printer_replies::scan_reply(challenge, facts_with_mac(0xb1))));
    ASSERT_TRUE(printer.send_to(pa, marker));
    ASSERT_TRUE(printer.send_to(pb, marker));
    const std::vector<Delivery> got_a = a.until("001aabff01ee"), got_b = b.until("001aabff01ee");
    ASSERT_EQ(got_a.size(), 1u);
    ASSERT_EQ(got_b.size(), 1u);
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
    until_listening(first, printer, port, printer_replies::config_reply(),
                    printer_replies::config_reply(facts_with_mac(0x50)), "001aabff0150");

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
    until_listening(w, printer, port, printer_replies::config_reply(),
                    printer_replies::config_reply(facts_with_mac(0x76)), "001aabff0176");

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
    // Loopback may drop the marker as well: sent again until it comes.
    const std::string marker = printer_replies::config_reply(facts_with_mac(0x78));
    for (int tries = 0; tries < 20; ++tries) {
        printer.send_to(port, marker);
        const auto all = w.wait(w.count() + 1, 500);
        if (std::any_of(all.begin(), all.end(), [](const Delivery& d) { return d.mac() == "001aabff0178"; }))
            break;
    }
    std::vector<Delivery> got = w.until("001aabff0178");
    EXPECT_GE(got.size(), static_cast<size_t>(kMalformed / kEvery));
    EXPECT_LE(got.size(), static_cast<size_t>(valid_sent));
    for (const Delivery& d : got) expect_printer_record(d, "001aabff0177", "127.0.0.1");
}

// The configuration senders bind the fixed port 6000: their tests run in
// the namespace test, whose loopback belongs to the run alone.

// ---- TCP exchanges --------------------------------------------------------
namespace {

TcpExchangeEntry inline_entry(const std::string& bytes) {
    TcpExchangeEntry e;
    std::memset(&e, 0, sizeof e);
    e.length = static_cast<int>(bytes.size());
    std::memcpy(e.inlineData, bytes.data(), bytes.size());
    return e;
}

// The drain's report of an exchange: one "Bytes received: N" line for
// each receive, then "Connection closed". The sum of the N, or -1 when the
// text has another form.
long drained_bytes(const std::string& text) {
    long sum = 0;
    size_t at = 0;
    const std::string got = "Bytes received: ", end = "Connection closed\n";
    while (text.compare(at, got.size(), got) == 0) {
        const size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return -1;
        sum += std::atol(text.c_str() + at + got.size());
        at = eol + 1;
    }
    return text.compare(at, std::string::npos, end) == 0 ? sum : -1;
}

}  // namespace

// Both cases cost 15 s, so they run side by side.
TEST(TcpExchange, SilentAndNeverEndingPrintersEndTheDrainAfter15Seconds) {
    fixtures::TcpPrinter talker(fixtures::TcpPrinter::Mode::Chatter);
    // Reads to the end and never closes: the drain must not see a close.
    fixtures::TcpPrinter silent(fixtures::TcpPrinter::Mode::Mute);
    PrinterEnetParamInfo pt = fixtures::loopback_record(talker.port()), ps = fixtures::loopback_record(silent.port());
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
    PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
    StdoutCapture out;
    EXPECT_EQ(sendTcpData(&p, 0, nullptr), 1);
    // The drain reported what the printer sent after the half-close.
    EXPECT_EQ(drained_bytes(out.text()), static_cast<long>(fixtures::TcpPrinter::kAfterFinBytes))
        << out.text().substr(0, 200);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "");
    EXPECT_TRUE(conns[0].half_closed);  // and the drain read on until the printer's close
}

TEST(TcpExchange, SendsInlineDataForNullPointersAndTheirOwnBytesOtherwise) {
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Answer, {"OK"});
    PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
    static const unsigned char outside[] = {0x1d, 0x56, 0x00};
    TcpExchangeEntry entries[3] = {inline_entry("\x1b@first"), inline_entry(std::string(512, 'L')),
                                   inline_entry("ignored")};
    entries[2].data = outside;
    entries[2].length = 3;
    StdoutCapture out;
    EXPECT_EQ(sendTcpData(&p, 3, entries), 1);
    // The answer, then what the printer sent after the half-close.
    EXPECT_EQ(drained_bytes(out.text()), static_cast<long>(2 + fixtures::TcpPrinter::kAfterFinBytes))
        << out.text().substr(0, 200);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "\x1b@first" + std::string(512, 'L') + std::string("\x1d\x56\x00", 3));
}

// The send budget (120 s, shortened here) bounds a send that a printer
// never takes in: the exchange gives up and closes at once.
TEST(TcpExchange, APrinterThatStoppedReadingCannotHoldASendForEver) {
    auto printer = std::make_unique<fixtures::TcpPrinter>(fixtures::TcpPrinter::Mode::Deaf);
    posio::TimingOverride saved{posio::timing()};
    posio::timing().netSendBudgetMs = 1000;
    PrinterEnetParamInfo p = fixtures::loopback_record(printer->port());
    static const std::string big(64u << 20, 'x');  // far more than the socket buffers hold
    TcpExchangeEntry entry = inline_entry("");
    entry.data = reinterpret_cast<const unsigned char*>(big.data());
    entry.length = static_cast<int>(big.size());
    StdoutCapture out;
    const DWORD start = GetTickCount();
    auto result = std::async(std::launch::async, [&] { return sendTcpData(&p, 1, &entry); });
    // A send without the bound waits until the printer goes away.
    const bool bounded = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!bounded) printer.reset();
    EXPECT_EQ(result.get(), 0);
    ASSERT_TRUE(bounded) << "the send is not bounded";
    EXPECT_LT(GetTickCount() - start, 1000u + 1500u);
    EXPECT_EQ(out.text(), "");
}

TEST(TcpExchange, BadListsAndUnreachablePrintersSendNothing) {
    fixtures::TcpPrinter printer;
    PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
    TcpExchangeEntry too_long = inline_entry("x");
    too_long.length = 513;  // beyond inlineData
    TcpExchangeEntry negative = inline_entry("x");
    negative.length = -1;
    TcpExchangeEntry ok = inline_entry("fine");
    TcpExchangeEntry lists[][2] = {{ok, too_long}, {negative, ok}};
    const fixtures::RefusingPort refusing;
    PrinterEnetParamInfo unreachable = fixtures::loopback_record(refusing.port());
    PrinterEnetParamInfo bad_text = fixtures::loopback_record(printer.port());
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
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Tell, {"hello", "world!"});
    PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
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

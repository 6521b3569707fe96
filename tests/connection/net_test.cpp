// The network connect probe and the TCP transport against real listeners.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "connection/state.h"
#include "link/seams.h"
#include "helpers.h"
#include "tcp_printer.h"

using fixtures::seconds_of;
using fixtures::TcpPrinter;

namespace {

// Connects the library to a printer on loopback and drops the connect
// call's probe connection from the printer's record.
void connect_to(TcpPrinter& p) {
    // A failed ASSERT returns from this helper only, so the calling test runs on after it.
    ASSERT_TRUE(p.listening());
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", p.port()), RC_OK);
    // Later counts from wait_connections() and accepted() then cover only the connections that the
    // test's own calls open.
    p.forget(1);
}

const std::string kReceipt = "\x1b@Hello from posio\n\x1d\x56\x00";

}  // namespace

// Every byte of the record but the address text and the port is zero.
void expect_only_address_and_port(const std::string& address, unsigned short port) {
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NET));
    EXPECT_EQ(g_configState.portName[0], L'\0');
    // The state points at the global record itself, which is why the tests can fill g_netParam
    // with stale bytes and inspect it afterwards.
    EXPECT_EQ(g_configState.portSetting, &g_netParam);
    EXPECT_EQ(std::string(g_netParam.ipAddr, address.size()), address);
    EXPECT_EQ(g_netParam.port, port);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&g_netParam);
    for (size_t i = 0; i < sizeof g_netParam; ++i) {
        const bool in_ip = i >= 64 && i < 64 + address.size();
        const bool in_port = i >= 256;
        if (!in_ip && !in_port) {
            // ASSERT stops at the first wrong byte; a record left stale would otherwise report
            // hundreds of them.
            ASSERT_EQ(raw[i], 0) << "byte " << i;
        }
    }
}

TEST(NetConnect, RecordsAddressAndPortAndNothingElse) {
    TcpPrinter printer;
    memset(&g_netParam, 0xAA, sizeof g_netParam);  // stale bytes must not survive
    connect_to(printer);
    expect_only_address_and_port("127.0.0.1", printer.port());
}

// ipAddr holds 63 bytes and its NUL: a text of 63 fills it to the last
// byte before the mask, one of 64 is refused and leaves nothing recorded.
TEST(NetConnect, AnAddressOf63BytesFillsTheFieldAndOneOf64IsRefused) {
    TcpPrinter printer;
    // 9 characters and 54 spaces make 63.
    const std::string fills = "127.0.0.1" + std::string(63 - 9, ' ');  // inet_addr takes the spaces
    memset(&g_netParam, 0xAA, sizeof g_netParam);
    ASSERT_EQ(VARO_NetConnect(fills.c_str(), printer.port()), RC_OK);
    printer.forget(1);
    // The text covers bytes 64 to 126, so the zero check still reaches byte 127, the terminator.
    expect_only_address_and_port(fills, printer.port());
    // The padded text must also work as an address when the send makes its own connection, not
    // just in the probe.
    ASSERT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("edge"), 4), RC_OK);
    // at() throws when no connection arrived, which fails the test instead of reading past an
    // empty list.
    EXPECT_EQ(printer.wait_connections(1).at(0).bytes, "edge");

    memset(&g_netParam, 0xAA, sizeof g_netParam);
    // One more space makes 64 bytes. The address is still the same, so only the length can be the
    // reason for the refusal.
    EXPECT_EQ(VARO_NetConnect((fills + " ").c_str(), printer.port()), RC_NET_CONNECT);
    // The refused call also drops the connection that the earlier call had recorded, so the send
    // below finds no port at all.
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE));
    EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NO_DEVICE);
}

TEST(NetConnect, RefusedAtOnceUnansweredWithinASecond) {
    double refused = seconds_of([] {
        const fixtures::RefusingPort refusing;
        EXPECT_EQ(VARO_NetConnect("127.0.0.1", refusing.port()), RC_NET_CONNECT);
    });
    // Staying under 0.9 s shows that a refusal is reported when it arrives and does not wait out
    // the probe's one-second limit.
    EXPECT_LT(refused, 0.9);
    fixtures::UnansweredPort silent;
    double unanswered = seconds_of([&] {
        EXPECT_EQ(VARO_NetConnect("127.0.0.1", silent.port()), RC_NET_CONNECT);
    });
    // The lower bound proves that the probe really waited for the silent port; the upper one
    // leaves slack for a busy machine.
    EXPECT_GT(unanswered, 0.8);
    EXPECT_LT(unanswered, 3.0);
    EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE));
}

TEST(NetConnect, BadAddressTextsAreRefusedAndLeaveNoConnection) {
    TcpPrinter printer;
    const std::string too_long = "127.0.0.1" + std::string(60, ' ');  // inet_addr would accept it
    for (const char* bad : {"", "not.an.address", "300.1.1.1", too_long.c_str()}) {
        // Each pass starts from a working connection. Without it, PORT_NONE could simply be left
        // over from the pass before, and the test would not show that a bad address clears the
        // state.
        connect_to(printer);
        EXPECT_EQ(VARO_NetConnect(bad, printer.port()), RC_NET_CONNECT) << '"' << bad << '"';
        EXPECT_EQ(g_configState.portType, static_cast<unsigned>(PORT_NONE));
        EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NO_DEVICE);
    }
    EXPECT_EQ(VARO_NetConnect(nullptr, printer.port()), RC_NET_CONNECT);
}

TEST(SendCmd, NoConnectionGivesThree) {
    // The state is global, so a connection made by an earlier test in the same process would
    // otherwise still be in use here.
    posio::clear_state(&g_configState);
    unsigned char buf[4];
    unsigned int len = sizeof buf;
    EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NO_DEVICE);
    EXPECT_EQ(VARO_QueryCmd(nullptr, 0, buf, &len), RC_NO_DEVICE);
    // A failed query leaves the caller's capacity as it was.
    EXPECT_EQ(len, sizeof buf);
}

TEST(SendCmd, DeliversExactlyTheBytesInOneGracefulConnection) {
    TcpPrinter printer;
    connect_to(printer);
    std::string big(300000, '\0');
    // 7 is odd, so the low byte runs through all 256 values before it repeats. NUL bytes are among
    // them, so a send that treated the data as text would be cut short.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    // The cast gives both list elements the same pointer type, which the braced list needs:
    // kReceipt is const and big is not.
    for (const std::string* data : {&kReceipt, static_cast<const std::string*>(&big)}) {
        ASSERT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>(data->data()),
                               static_cast<unsigned>(data->size())),
                  RC_OK);
    }
    // Each send opens and closes its own connection, so two sends leave two records, in the order
    // sent.
    auto conns = printer.wait_connections(2);
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].bytes, kReceipt);
    EXPECT_EQ(conns[1].bytes, big);
    EXPECT_TRUE(conns[0].half_closed);
    EXPECT_TRUE(conns[1].half_closed);
}

TEST(SendCmd, EmptyDataOpensNoConnection) {
    TcpPrinter printer;
    connect_to(printer);
    // A null pointer with a length and a valid pointer with length 0 both count as empty, and both
    // succeed.
    EXPECT_EQ(VARO_SendCmd(nullptr, 10), RC_OK);
    EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 0), RC_OK);
    // A witness send: a connection that an empty send opened would have
    // been accepted before the witness's.
    ASSERT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("w"), 1), RC_OK);
    const auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "w");
    EXPECT_EQ(printer.accepted(), 1u);
}

TEST(SendCmd, PrinterGoneAfterConnectGives769) {
    // Kept outside the block because the printer, and its listener with it, is gone when the block
    // ends.
    unsigned short port;
    {
        TcpPrinter printer;
        connect_to(printer);
        port = printer.port();
    }
    // The record must still name the dead port. The code below then comes from the send's own
    // connect, not from a missing configuration, which would give RC_NO_DEVICE.
    ASSERT_EQ(g_netParam.port, port);
    EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("x"), 1), RC_NET_CONNECT);
}

TEST(QueryCmd, ReturnsOnlyTheFirstSegmentAndDrainsTheRest) {
    TcpPrinter printer(TcpPrinter::Mode::Answer, {"\x12", "\x34\x56"});
    connect_to(printer);
    unsigned char buf[16] = {};
    unsigned int len = sizeof buf;
    const unsigned char query[] = {0x10, 0x04, 0x01};
    ASSERT_EQ(VARO_QueryCmd(query, sizeof query, buf, &len), RC_OK);
    // The query returns with one byte although 16 would fit: it does not wait to fill the buffer.
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(buf[0], 0x12);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, std::string("\x10\x04\x01"));
    EXPECT_TRUE(conns[0].half_closed);  // the drain took the rest and what came after the FIN
}

TEST(QueryCmd, CapacityBoundsTheAnswer) {
    TcpPrinter printer(TcpPrinter::Mode::Answer, {"ABCDEFGH"});
    connect_to(printer);
    unsigned char buf[8] = {};
    // On entry len is the capacity, on return the count received. Three of the eight bytes offered
    // may be stored; buf starts zeroed, so a fourth would show up in the string compared below.
    unsigned int len = 3;
    ASSERT_EQ(VARO_QueryCmd(reinterpret_cast<const unsigned char*>("?"), 1, buf, &len), RC_OK);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "ABC");
}

// With no query to send, the call still connects and takes what the printer says first; the
// printer's record must stay empty.
TEST(QueryCmd, NullQueryOnlyReceives) {
    TcpPrinter printer(TcpPrinter::Mode::Greet, {"OK"});
    connect_to(printer);
    unsigned char buf[8] = {};
    unsigned int len = sizeof buf;
    ASSERT_EQ(VARO_QueryCmd(nullptr, 0, buf, &len), RC_OK);
    EXPECT_EQ(len, 2u);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "");
}

TEST(QueryCmd, PrinterClosingWithoutAnswerGives771) {
    TcpPrinter printer(TcpPrinter::Mode::CloseWithoutAnswer);
    connect_to(printer);
    unsigned char buf[8];
    unsigned int len = sizeof buf;
    EXPECT_EQ(VARO_QueryCmd(reinterpret_cast<const unsigned char*>("?"), 1, buf, &len), RC_NET_RECV);
    EXPECT_EQ(len, sizeof buf);
}

TEST(QueryCmd, SilentPrinterTimesOutAfterFifteenSecondsThenClosesGracefully) {
    TcpPrinter printer(TcpPrinter::Mode::Silent);
    connect_to(printer);
    unsigned char buf[8];
    unsigned int len = sizeof buf;
    double took = seconds_of([&] {
        EXPECT_EQ(VARO_QueryCmd(reinterpret_cast<const unsigned char*>("?"), 1, buf, &len),
                  RC_NET_RECV);
    });
    // The lower bound shows that the full wait was used, the upper one that the close added no
    // second wait of that length.
    EXPECT_GT(took, 14.0);
    EXPECT_LT(took, 25.0);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    // The budget is spent, so there is no drain; the close is still orderly.
    EXPECT_TRUE(conns[0].ended);
    EXPECT_EQ(conns[0].bytes, "?");
}

TEST(ENetDevice, WithoutSettingsGives769AndNeverConnects) {
    ENetDevice bare(nullptr);
    unsigned char buf[4];
    unsigned int len = sizeof buf;
    EXPECT_EQ(bare.write(reinterpret_cast<const unsigned char*>("x"), 1), RC_NET_CONNECT);
    EXPECT_EQ(bare.read(nullptr, 0, buf, &len), RC_NET_CONNECT);
    _t_CONFIG_STATE st{};
    st.portType = PORT_NET;  // no portSetting
    // Having a state is not enough: the device must also find settings in it, and a null
    // portSetting gives the same code as no state.
    ENetDevice d(nullptr);
    d.SetConfigState(&st);
    EXPECT_EQ(d.write(reinterpret_cast<const unsigned char*>("x"), 1), RC_NET_CONNECT);
    EXPECT_EQ(d.connected, 0);
}

TEST(ENetDevice, HostBuiltStateWorksAndACopyStartsClosed) {
    TcpPrinter printer;
    PrinterEnetParamInfo info{};
    strcpy(info.ipAddr, "127.0.0.1");
    info.port = printer.port();
    _t_CONFIG_STATE st{};
    st.portType = PORT_NET;
    st.portSetting = &info;
    {
        ENetDevice d(nullptr);
        d.SetConfigState(&st);
        ASSERT_EQ(d.write(reinterpret_cast<const unsigned char*>("A"), 1), RC_OK);
        EXPECT_EQ(d.connected, 1);
        // The copy takes over the configuration but not the open connection. It can therefore
        // write without a SetConfigState of its own, over a second connection, and the two never
        // close the same socket.
        ENetDevice copy(d);
        EXPECT_EQ(copy.connected, 0);
        ASSERT_EQ(copy.write(reinterpret_cast<const unsigned char*>("B"), 1), RC_OK);
        ENetDevice assigned(nullptr);
        // Assignment follows the same rule. This device never writes, so it adds no third
        // connection.
        assigned = d;
        EXPECT_EQ(assigned.connected, 0);
    }
    // Both devices are destroyed by now, so their connections are closed and their records can be
    // complete.
    auto conns = printer.wait_connections(2);
    ASSERT_EQ(conns.size(), 2u);  // two connections, each closed once
    std::string both = conns[0].bytes + conns[1].bytes;
    // The two connections were open at the same time, so either may be listed first.
    EXPECT_TRUE(both == "AB" || both == "BA") << both;
}

TEST(SendCmd, APrinterThatNeverStopsTalkingCannotHoldTheCloseForEver) {
    TcpPrinter printer(TcpPrinter::Mode::Chatter);
    connect_to(printer);
    double took = seconds_of([] {
        EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("job"), 3), RC_OK);
    });
    // The data is out at once; the time goes into the close, which reads on until its limit.
    // Running into that limit does not turn the send into a failure.
    EXPECT_GT(took, 14.0);
    EXPECT_LT(took, 25.0);
    auto conns = printer.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "job");
    EXPECT_TRUE(conns[0].ended);
}

TEST(SendCmd, APrinterThatStoppedReadingCannotHoldASendForEver) {
    TcpPrinter printer(TcpPrinter::Mode::Deaf);
    connect_to(printer);
    posio::TimingOverride saved{posio::timing()};
    posio::timing().netSendBudgetMs = 1000;
    std::string big(64u << 20, 'x');  // far more than the socket buffers hold
    int rc = -1;
    double took = seconds_of([&] {
        rc = VARO_SendCmd(reinterpret_cast<const unsigned char*>(big.data()),
                          static_cast<unsigned>(big.size()));
    });
    EXPECT_EQ(rc, RC_NET_SEND);
    EXPECT_LT(took, 25.0);  // the send gives up, then the close drains for at most 15 s
}

// The serial transport against a pty pair behind COM ports: the test plays
// the printer on the other end with Win32 serial calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "connection/state.h"
#include "link/seams.h"
#include "link/serial_setup.h"
#include "harness_env.h"
#include "helpers.h"
#include "port_witness.h"
#include "serial_peer.h"
#include "unix_command.h"

using fixtures::bytes;
using fixtures::pattern;
using fixtures::seconds_of;
using fixtures::SerialPeer;
using fixtures::wide;

namespace {

std::string every_byte_value() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

int connect2(const std::string& port, unsigned baud, unsigned bits, unsigned parity,
             unsigned stop, unsigned flow) {
    ComParam p = {baud, bits, parity, stop, flow};
    return VARO_ComConnect2(port.c_str(), &p);
}

// The piece limit that the held-back and cut-line cases wait out: a second
// shows the bound as well as the real 5 s do.
constexpr unsigned long kPieceLimitMs = 1000;

struct ShortPieceLimit {
    posio::TimingOverride saved{posio::timing()};
    ShortPieceLimit() { posio::timing().serialPieceLimitMs = kPieceLimitMs; }
};

// A connection state of the test's own for devices it builds itself.
struct OwnState {
    _t_CONFIG_STATE state{};
    DCB dcb;
    explicit OwnState(const std::string& port, DWORD baud = 9600, bool xonxoff = false) {
        posio::default_dcb(&dcb, baud);
        dcb.fOutX = dcb.fInX = xonxoff ? 1 : 0;
        state.portType = PORT_COM;
        wcscpy(state.portName, wide(port).c_str());
        state.portSetting = &dcb;
    }
};

// The library's end and the printer's end of the first pair, each started
// from a clean raw line.
class Serial : public ::testing::Test {
protected:
    void SetUp() override {
        POSIO_NEED_ENV(env, "POSIO_COM_PAIRS");
        pairs = fixtures::com_pairs();
        ASSERT_GE(pairs.size(), 2u);
        for (auto& p : pairs) ASSERT_TRUE(fixtures::reset_line(p.first)) << p.first;
        lib = pairs[0].first;
        peer.reset(new SerialPeer(pairs[0].second));
        ASSERT_TRUE(peer->ok());
    }
    void TearDown() override {
        if (peer) peer->drain();
    }
    // A byte sent now on a good line is the next one the printer gets: a
    // byte that the calls before sent would stand before it.
    void expect_nothing_before_a_marker() {
        OwnState own(lib);
        ComDevice d(own.state.portName);
        d.SetConfigState(&own.state);
        ASSERT_EQ(d.write(bytes("M"), 1), RC_OK);
        EXPECT_EQ(peer->receive(1), "M") << "bytes came before the marker";
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string lib;
    std::unique_ptr<SerialPeer> peer;
};

}  // namespace

TEST_F(Serial, SendArrivesByteForByteWithTheRecordedSettingsApplied) {
    struct Case {
        unsigned baud, bits, parity, stop, flow;
    } cases[] = {
        {9600, 8, NOPARITY, ONESTOPBIT, FLOW_NONE},
        {19200, 7, EVENPARITY, TWOSTOPBITS, FLOW_XONXOFF},
        {115200, 8, ODDPARITY, ONESTOPBIT, FLOW_HARDWARE},
    };
    const std::string data = every_byte_value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_TRUE(fixtures::reset_line(lib));
        ASSERT_EQ(connect2(lib, c.baud, c.bits, c.parity, c.stop, c.flow), RC_OK);
        ASSERT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_OK);
        EXPECT_EQ(peer->receive(data.size()), data);
        DCB line;
        ASSERT_TRUE(fixtures::line_settings(lib, &line));
        // A Linux pty forces 8 data bits without parity whatever is set, so
        // only speed, stop bits and flow control can be seen on this line;
        // the refusal of 3 data bits below shows the size reaches the port.
        EXPECT_EQ(line.BaudRate, c.baud);
        EXPECT_EQ(line.StopBits, c.stop);
        EXPECT_EQ(line.fOutX, c.flow == FLOW_XONXOFF ? 1u : 0u);
        EXPECT_EQ(line.fInX, c.flow == FLOW_XONXOFF ? 1u : 0u);
        EXPECT_EQ(line.fOutxCtsFlow, c.flow == FLOW_HARDWARE ? 1u : 0u);
    }
}

TEST_F(Serial, ATrailingColonOpensTheSamePortAndOverlongNamesAreRefused) {
    OwnState own(lib);
    const std::wstring colon = wide(lib) + L":";
    ComDevice d(colon.c_str());
    d.SetConfigState(&own.state);
    ASSERT_EQ(d.write(bytes("via colon"), 9), RC_OK);
    EXPECT_EQ(peer->receive(9), "via colon");

    // 31 characters fit once the colon is gone; 32 do not and are refused.
    const std::wstring too_long = wide(lib) + std::wstring(32 - lib.size(), L' ');
    for (const std::wstring& name : {too_long, too_long + L":"}) {
        ComDevice bad(name.c_str());
        bad.SetConfigState(&own.state);
        EXPECT_EQ(bad.write(bytes("x"), 1), RC_COM_OPEN);
        EXPECT_EQ(bad.handle, INVALID_HANDLE_VALUE);
    }
}

TEST_F(Serial, SettingsThePortRefusesShowAtTheFirstSendAs260) {
    // The connect call only records them.
    ASSERT_EQ(connect2(lib, 9600, 3, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("abc"), 3), RC_COM_SETTING);
    unsigned char buf[8];
    unsigned len = sizeof buf;
    EXPECT_EQ(VARO_QueryCmd(bytes("q"), 1, buf, &len), RC_COM_SETTING);
    EXPECT_EQ(len, sizeof buf);

    ComDevice d(g_configState.portName);
    d.SetConfigState(&g_configState);
    EXPECT_EQ(d.write(bytes("abc"), 3), RC_COM_SETTING);
    EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    expect_nothing_before_a_marker();
}

TEST_F(Serial, ADeviceWithoutSettingsGives261AndStaysClosed) {
    const std::wstring name = wide(lib);
    _t_CONFIG_STATE no_dcb{};
    no_dcb.portType = PORT_COM;
    for (_t_CONFIG_STATE* st : {static_cast<_t_CONFIG_STATE*>(nullptr), &no_dcb}) {
        ComDevice d(name.c_str());
        if (st) d.SetConfigState(st);
        EXPECT_EQ(d.write(bytes("abc"), 3), RC_COM_NO_SETTING);
        EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
        unsigned char buf[4];
        unsigned len = sizeof buf;
        EXPECT_EQ(d.read(nullptr, 0, buf, &len), RC_COM_NO_SETTING);
        EXPECT_EQ(len, sizeof buf);
        EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    }
    expect_nothing_before_a_marker();
}

TEST_F(Serial, AQueryReturnsWhatThePrinterAnswersUpToTheCapacity) {
    struct Case {
        unsigned capacity;
        std::string answer, expected;
    } cases[] = {
        {64, std::string("\x14\x00\x12", 3), std::string("\x14\x00\x12", 3)},
        {4, "0123456789", "0123"},
    };
    const std::string query("\x10\x04\x01", 3);
    ASSERT_EQ(connect2(lib, 9600, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    for (const Case& c : cases) {
        std::string heard;
        std::thread printer([&] {
            heard = peer->receive(query.size(), 3000);
            peer->send(c.answer);
        });
        unsigned char buf[65];
        memset(buf, 0xEE, sizeof buf);
        unsigned len = c.capacity;
        EXPECT_EQ(VARO_QueryCmd(bytes(query), 3, buf, &len), RC_OK);
        printer.join();
        EXPECT_EQ(heard, query);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.expected);
        EXPECT_EQ(buf[c.capacity], 0xEE) << "wrote past the capacity";
        peer->drain();
        fixtures::reset_line(lib);
    }
}

// The read that got no answer is cancelled and waited for before the call
// returns: the witness, which keeps the port open past the device's close,
// finds nothing of it still pending.
TEST_F(Serial, AQueryWithoutAnswerGives259AfterAboutASecondAndCloses) {
    OwnState own(lib);
    ComDevice d(own.state.portName);
    d.SetConfigState(&own.state);
    // The query goes out first, which opens the port for the witness.
    ASSERT_EQ(d.write(bytes("?"), 1), RC_OK);
    fixtures::PortWitness witness(d.handle);
    ASSERT_TRUE(witness.ok());
    unsigned char buf[16];
    unsigned len = sizeof buf;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = d.read(nullptr, 0, buf, &len);
    const bool left = witness.left_pending();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rc, RC_COM_READ);
    EXPECT_FALSE(left) << "the read was left pending";
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(peer->receive(1), "?");
}

TEST_F(Serial, ACapacityOfZeroGives259) {
    ASSERT_EQ(connect2(lib, 9600, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    unsigned char buf[4];
    unsigned len = 0;
    EXPECT_EQ(VARO_QueryCmd(bytes("?"), 1, buf, &len), RC_COM_READ);
    EXPECT_EQ(len, 0u);
}

TEST_F(Serial, ANullQueryOnlyReads) {
    OwnState own(lib);
    ComDevice d(own.state.portName);
    d.SetConfigState(&own.state);
    std::thread printer([&] {
        Sleep(150);
        peer->send("status");
    });
    unsigned char buf[16];
    unsigned len = sizeof buf;
    EXPECT_EQ(d.read(nullptr, 0, buf, &len), RC_OK);
    printer.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "status");
    expect_nothing_before_a_marker();  // a null query sends nothing
}

TEST_F(Serial, AnEmptySendOpensNothing) {
    // The pty keeps the line settings of its last opener: a send that
    // opened the port would leave 19200 baud behind.
    ASSERT_EQ(connect2(lib, 19200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 0), RC_OK);
    EXPECT_EQ(VARO_SendCmd(nullptr, 5), RC_OK);
    DCB line;
    ASSERT_TRUE(fixtures::line_settings(lib, &line));
    EXPECT_EQ(line.BaudRate, 1200u);
    ASSERT_EQ(VARO_SendCmd(bytes("x"), 1), RC_OK);  // the witness works
    ASSERT_TRUE(fixtures::line_settings(lib, &line));
    EXPECT_EQ(line.BaudRate, 19200u);
    EXPECT_EQ(peer->receive(1), "x");
}

// The printer holds the line with XOFF: the send (first pair) and the
// query's write (second pair) both end with 258 once a piece has not left
// within the limit, with the pending write cancelled and the port closed.
TEST_F(Serial, AWriteHeldByFlowControlEndsWith258WithinTheBound) {
    const ShortPieceLimit shortLimit;
    SerialPeer peer2(pairs[1].second);
    ASSERT_TRUE(peer2.ok());
    // The query's device sends a first byte before the line is held,
    // which opens its port for the witness.
    OwnState own(pairs[1].first, 115200, true);
    ComDevice qd(own.state.portName);
    qd.SetConfigState(&own.state);
    ASSERT_EQ(qd.write(bytes("x"), 1), RC_OK);
    fixtures::PortWitness witness(qd.handle);
    ASSERT_TRUE(witness.ok());
    ASSERT_EQ(peer2.receive(1), "x");
    std::atomic<bool> holding(true);
    auto hold = [&](SerialPeer& p) {
        while (holding) {
            p.send("\x13");
            Sleep(10);
        }
    };
    std::thread hold1(hold, std::ref(*peer)), hold2(hold, std::ref(peer2));
    const std::string big = pattern(256 * 1024);

    double send_took = 0, query_took = 0;
    int query_rc = -1;
    unsigned query_len = 16;
    HANDLE query_handle = nullptr;
    bool query_left = true;
    std::thread query([&] {
        unsigned char buf[16];
        const auto t0 = std::chrono::steady_clock::now();
        query_rc = qd.read(bytes(big), static_cast<unsigned>(big.size()), buf, &query_len);
        query_left = witness.left_pending();
        query_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        query_handle = qd.handle;
    });
    ASSERT_EQ(connect2(lib, 115200, 8, NOPARITY, ONESTOPBIT, FLOW_XONXOFF), RC_OK);
    send_took = seconds_of([&] {
        EXPECT_EQ(VARO_SendCmd(bytes(big), static_cast<unsigned>(big.size())), RC_COM_WRITE);
    });
    query.join();
    holding = false;
    hold1.join();
    hold2.join();

    EXPECT_EQ(query_rc, RC_COM_WRITE) << "a query whose write fails gives 258, not 259";
    EXPECT_FALSE(query_left) << "the held write was left pending";
    EXPECT_EQ(query_len, 16u);
    EXPECT_EQ(query_handle, INVALID_HANDLE_VALUE);
    const double limit = kPieceLimitMs / 1000.0;
    for (double took : {send_took, query_took}) {
        EXPECT_GT(took, limit - 0.5);
        EXPECT_LT(took, limit + 3.0);
    }
    EXPECT_LT(peer->receive(big.size(), 300).size(), big.size());

    // Released, the line works again.
    peer2.drain();
    ASSERT_TRUE(fixtures::reset_line(pairs[1].first));
    ASSERT_TRUE(fixtures::reset_line(lib));
    peer->drain();
    ASSERT_EQ(connect2(lib, 115200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes("again"), 5), RC_OK);
    EXPECT_EQ(peer->receive(5), "again");
}

// The printer takes bytes slowly but steadily: the send lasts longer than
// the limit for one piece and still succeeds with every byte.
TEST_F(Serial, ALongWriteThatKeepsMovingSucceeds) {
    const ShortPieceLimit shortLimit;
    // At 40 KiB/s, past the 25 KiB or so that the pty pair buffers, this
    // takes about 2.5 s.
    const std::string big = pattern(128 * 1024);
    std::string got;
    std::thread printer([&] {
        const DWORD start = GetTickCount();
        while (got.size() < big.size() && GetTickCount() - start < 30000) {
            got += peer->receive(2048, 1000, 1000);
            Sleep(50);
        }
    });
    ASSERT_EQ(connect2(lib, 9600, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    double took = seconds_of([&] {
        EXPECT_EQ(VARO_SendCmd(bytes(big), static_cast<unsigned>(big.size())), RC_OK);
    });
    printer.join();
    EXPECT_TRUE(got == big) << got.size() << " of " << big.size() << " bytes arrived";
    EXPECT_GT(took, kPieceLimitMs / 1000.0) << "the printer did not slow the send";
}

// The cable is pulled while a send is under way: the pty pair behind the
// cuttable ports is ended as the printer reads along. The send ends with 258
// within the bound (the piece limit after the last progress) plus a margin,
// and a send to a good printer then arrives whole.
TEST_F(Serial, FaultALineCutMidWriteGives258WithinTheBound) {
    POSIO_NEED_ENV(cuttable, "POSIO_COM_CUTTABLE");
    POSIO_NEED_ENV(cut, "POSIO_COM_CUT");
    POSIO_NEED_ENV(mend, "POSIO_COM_MEND");
    const ShortPieceLimit shortLimit;
    const auto pair = fixtures::com_pairs("POSIO_COM_CUTTABLE").at(0);
    ASSERT_TRUE(fixtures::reset_line(pair.first));
    const std::string big = pattern(1024 * 1024);
    constexpr DWORD kCutAfterMs = 500;
    double took = 0;
    size_t arrived = 0;
    {
        SerialPeer remote(pair.second);
        ASSERT_TRUE(remote.ok());
        // About 200 KB/s: the send would last some 5 s uncut.
        std::thread printer([&] {
            for (size_t n = 1; n > 0 && arrived < big.size(); Sleep(20)) {
                n = remote.receive(4096, 1000, 1000).size();
                arrived += n;
            }
        });
        std::thread cutter([&] {
            Sleep(kCutAfterMs);
            std::string out;
            EXPECT_TRUE(fixtures::run_unix(cut, &out)) << out;
        });
        ASSERT_EQ(connect2(pair.first, 115200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
        took = seconds_of([&] {
            EXPECT_EQ(VARO_SendCmd(bytes(big), static_cast<unsigned>(big.size())), RC_COM_WRITE);
        });
        cutter.join();
        printer.join();
    }
    std::printf("send over a line cut after %lu ms: %.3f s, %zu of %zu bytes arrived\n",
                static_cast<unsigned long>(kCutAfterMs), took, arrived, big.size());
    EXPECT_GT(arrived, 0u) << "the line was cut mid-write, not before it";
    EXPECT_LT(arrived, big.size());
    const double margin = 3.0;
    EXPECT_LT(took, kCutAfterMs / 1000.0 + kPieceLimitMs / 1000.0 + margin);

    std::string out;
    ASSERT_TRUE(fixtures::run_unix(mend, &out)) << out;
    ASSERT_TRUE(fixtures::reset_line(pair.first)) << "the pair is mended for the next run";
    ASSERT_EQ(connect2(lib, 115200, 8, NOPARITY, ONESTOPBIT, FLOW_NONE), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes("after the cut"), 13), RC_OK);
    EXPECT_EQ(peer->receive(13), "after the cut");
}

// Printers that misbehave on the network: each call returns its code
// within the bound that the header states, plus kMargin, and a good
// printer works again afterwards. Long bounds are shortened through the
// timing seam; the connect bound, the query drain and the query bound are
// real.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>

#include "connection/state.h"
#include "link/seams.h"
#include "posio/netsearch.h"
#include "helpers.h"
#include "tcp_printer.h"

using fixtures::seconds_of;
using fixtures::TcpPrinter;

namespace {

constexpr double kMargin = 1.5;  // seconds beyond a bound that a call may take

int send_bytes(size_t n) {
    std::string data(n, 'x');
    return VARO_SendCmd(reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<unsigned>(data.size()));
}

int query(unsigned char* answer = nullptr) {
    static const unsigned char dle_eot[] = {0x10, 0x04, 0x01};
    unsigned char buf[16] = {};
    unsigned int len = sizeof buf;
    const int rc = VARO_QueryCmd(dle_eot, sizeof dle_eot, buf, &len);
    if (answer) *answer = buf[0];
    return rc;
}

// After any fault, a connect and send to a good printer works.
void expect_good_printer_works() {
    TcpPrinter good;
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", good.port()), RC_OK);
    good.forget(1);
    EXPECT_EQ(VARO_SendCmd(reinterpret_cast<const unsigned char*>("\x1b@ok\n"), 5), RC_OK);
    auto conns = good.wait_connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].bytes, "\x1b@ok\n");
}

struct Fault {
    const char* name;
    TcpPrinter::Mode mode;
    std::function<void(posio::Timing&)> shorten;  // what the case shortens
    std::function<int()> call;
    int expected;
    double bound;  // seconds, as the shortened (or real) timing gives it
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class NetFault : public ::testing::TestWithParam<Fault> {};

}  // namespace

TEST_P(NetFault, ReturnsItsCodeWithinItsBound) {
    const Fault& f = GetParam();
    {
        posio::TimingOverride restore{posio::timing()};
        if (f.shorten) f.shorten(posio::timing());
        TcpPrinter printer(f.mode);
        ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
        printer.forget(1);
        int rc = -1;
        const double took = seconds_of([&] { rc = f.call(); });
        EXPECT_EQ(rc, f.expected);
        EXPECT_LT(took, f.bound + kMargin);
        std::printf("%s: %d after %.2f s\n", f.name, rc, took);
    }
    expect_good_printer_works();
}

INSTANTIATE_TEST_SUITE_P(
    Printers, NetFault,
    ::testing::Values(
        // Never reads: the window closes and the send's budget runs out.
        Fault{"never_reads", TcpPrinter::Mode::Deaf,
              [](posio::Timing& t) { t.netSendBudgetMs = 2000; },
              [] { return send_bytes(32u << 20); }, RC_NET_SEND, 2.0},
        // One byte a second: the send moves, but not within its budget.
        Fault{"reads_a_byte_a_second", TcpPrinter::Mode::Trickle,
              [](posio::Timing& t) { t.netSendBudgetMs = 2000; },
              [] { return send_bytes(4u << 20); }, RC_NET_SEND, 2.0},
        // Reset part-way through a send: the send fails at once.
        Fault{"resets_mid_send", TcpPrinter::Mode::Reset,
              [](posio::Timing& t) { t.netSendBudgetMs = 2000; },
              [] { return send_bytes(16u << 20); }, RC_NET_SEND, 2.0},
        // Closes as the query arrives.
        Fault{"closes_mid_query", TcpPrinter::Mode::CloseWithoutAnswer, nullptr,
              [] { return query(); }, RC_NET_RECV, 0.0},
        // Reads, never answers, never closes: 15 s in all, the close's
        // drain included (real length).
        Fault{"never_answers_or_closes", TcpPrinter::Mode::Mute, nullptr,
              [] { return query(); }, RC_NET_RECV, 15.0},
        // Sends status unasked: the first byte is the answer, and the drain
        // after it stops at the query's drain limit (real length).
        Fault{"chatters_unasked", TcpPrinter::Mode::Chatter, nullptr,
              [] {
                  unsigned char first = 0;
                  const int rc = query(&first);
                  return rc == RC_OK && first == 0x12 ? RC_OK : -rc - 1;
              },
              RC_OK, 1.0}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A printer that answered the probe and then stops accepting: the connect
// of a send or a query ends at its bound (3 s, real length).
TEST(NetFault, PrinterThatStopsAcceptingAfterTheProbe) {
    {
        fixtures::StopsAccepting printer;
        ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
        ASSERT_TRUE(printer.wait_full());
        const double bound = posio::timing().netConnectMs / 1000.0;
        int rc = -1;
        double took = seconds_of([&] { rc = send_bytes(100); });
        EXPECT_EQ(rc, RC_NET_CONNECT);
        EXPECT_LT(took, bound + kMargin);
        took = seconds_of([&] { rc = query(); });
        EXPECT_EQ(rc, RC_NET_CONNECT);
        EXPECT_LT(took, bound + kMargin);
        const PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
        took = seconds_of([&] { rc = sendTcpData(&p, 0, nullptr); });
        EXPECT_EQ(rc, 0);
        EXPECT_LT(took, bound + kMargin);
    }
    expect_good_printer_works();
}

// A byte that comes late in the drain: the transport and the one-shot
// exchange share one drain, so both end at the same limit.
TEST(NetFault, LateByteInTheDrainEndsBothAtTheSameLimit) {
    posio::TimingOverride restore{posio::timing()};
    posio::timing().netDrainMs = 3000;
    TcpPrinter printer(TcpPrinter::Mode::LateByte, {}, 0, 2500);
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
    printer.forget(1);
    int rc = -1;
    double took = seconds_of([&] { rc = send_bytes(10); });
    EXPECT_EQ(rc, RC_OK);
    EXPECT_LT(took, 3.0 + kMargin);
    const PrinterEnetParamInfo p = fixtures::loopback_record(printer.port());
    took = seconds_of([&] { rc = sendTcpData(&p, 0, nullptr); });
    EXPECT_EQ(rc, 1);
    EXPECT_LT(took, 3.0 + kMargin);
}

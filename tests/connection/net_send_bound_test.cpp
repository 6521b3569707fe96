// The network send's bound at its real length: a printer that never reads
// holds a 32 MiB send for 120 s in all, the close's drain included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "connection/state.h"
#include "tcp_printer.h"

TEST(NetSendBound, APrinterThatNeverReadsEndsTheSendWithin120Seconds) {
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Deaf);
    ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
    std::string data(32u << 20, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = VARO_SendCmd(reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<unsigned>(data.size()));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rc, RC_NET_SEND);
    EXPECT_LT(took, 120.0 + 1.5);
    std::printf("32 MiB to a printer that never reads: %d after %.2f s\n", rc, took);
}

// Several host threads at once: two transfer over TCP while a third
// switches the connection between TCP and a COM port. Every call gives one
// of its documented codes, every connection carries one call's bytes only,
// and nothing crashes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "connection/state.h"
#include "harness_env.h"
#include "serial_peer.h"
#include "tcp_printer.h"

namespace {

const std::string kQuery("\x10\x04\x01", 3);

std::string payload(int i) { return "<send " + std::to_string(i) + ">"; }

// Splits a stream into whole messages (payloads and queries); false when
// something else is in it, such as a torn or mixed message.
bool whole_messages(std::string s, int* count) {
    *count = 0;
    while (!s.empty()) {
        if (s.compare(0, kQuery.size(), kQuery) == 0) {
            s.erase(0, kQuery.size());
        } else if (s[0] == '<') {
            const size_t end = s.find('>');
            if (end == std::string::npos || s.compare(0, 6, "<send ") != 0) return false;
            s.erase(0, end + 1);
        } else {
            return false;
        }
        ++*count;
    }
    return true;
}

}  // namespace

TEST(Threads, SendsAndQueriesWhileAnotherThreadSwitchesTheConnection) {
    POSIO_NEED_ENV(env, "POSIO_COM_PAIRS");
    const auto pairs = fixtures::com_pairs();
    ASSERT_FALSE(pairs.empty());
    ASSERT_TRUE(fixtures::reset_line(pairs[0].first));
    fixtures::TcpPrinter printer(fixtures::TcpPrinter::Mode::Answer, {"\x12"});
    fixtures::SerialPeer peer(pairs[0].second);
    ASSERT_TRUE(peer.ok());

    std::atomic<bool> done{false};
    std::string serial_bytes;
    std::thread reader([&] {
        while (!done) serial_bytes += peer.receive(static_cast<size_t>(-1), 100, 500);
        serial_bytes += peer.receive(static_cast<size_t>(-1), 300);
    });

    ASSERT_EQ(VARO_NetConnect("127.0.0.1", printer.port()), RC_OK);
    std::mutex mu;
    std::set<int> send_codes, query_codes, connect_codes;
    // Rounds until a few seconds have passed, so that each thread meets
    // many switches whatever the machine's speed.
    const ULONGLONG until = GetTickCount64() + 5000;
    std::thread sender([&] {
        for (int i = 0; GetTickCount64() < until; ++i) {
            const std::string p = payload(i);
            const int rc = VARO_SendCmd(reinterpret_cast<const unsigned char*>(p.data()),
                                        static_cast<unsigned>(p.size()));
            std::lock_guard<std::mutex> lock(mu);
            send_codes.insert(rc);
        }
    });
    std::thread querier([&] {
        while (GetTickCount64() < until) {
            unsigned char buf[8];
            unsigned int len = sizeof buf;
            const int rc = VARO_QueryCmd(reinterpret_cast<const unsigned char*>(kQuery.data()),
                                         static_cast<unsigned>(kQuery.size()), buf, &len);
            std::lock_guard<std::mutex> lock(mu);
            query_codes.insert(rc);
        }
    });
    std::atomic<bool> transfers_done{false};
    std::thread switcher([&] {
        while (!transfers_done) {
            // Each connection stays recorded a moment, so that transfers
            // meet both kinds and the switch itself.
            const int a = VARO_NetConnect("127.0.0.1", printer.port());
            Sleep(5);
            const int b = VARO_ComConnect(pairs[0].first.c_str(), 9600);
            Sleep(5);
            std::lock_guard<std::mutex> lock(mu);
            connect_codes.insert(a);
            connect_codes.insert(b);
        }
    });
    sender.join();
    querier.join();
    transfers_done = true;
    switcher.join();
    done = true;
    reader.join();

    // Sends: done, or no connection while a connect replaces it.
    for (int rc : send_codes) EXPECT_TRUE(rc == RC_OK || rc == RC_NO_DEVICE) << rc;
    // Queries: also a serial printer that does not answer.
    for (int rc : query_codes)
        EXPECT_TRUE(rc == RC_OK || rc == RC_NO_DEVICE || rc == RC_COM_READ) << rc;
    for (int rc : connect_codes) EXPECT_EQ(rc, RC_OK);
    EXPECT_TRUE(send_codes.count(RC_OK));
    EXPECT_TRUE(query_codes.count(RC_OK));

    int messages = 0;
    for (const auto& c : printer.wait_connections(printer.accepted(), 20000)) {
        // The connect probes carry nothing; every other connection one
        // whole message.
        if (c.bytes.empty()) continue;
        int n = 0;
        EXPECT_TRUE(whole_messages(c.bytes, &n)) << c.bytes;
        EXPECT_EQ(n, 1) << c.bytes;
        messages += n;
    }
    int serial_messages = 0;
    EXPECT_TRUE(whole_messages(serial_bytes, &serial_messages)) << serial_bytes;
    EXPECT_GT(messages, 0);
    EXPECT_GT(serial_messages, 0);
}

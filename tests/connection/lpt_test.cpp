// The parallel transport against ports behind files and devices
// (tests/fixtures/lpt.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "connection/state.h"
#include "link/seams.h"
#include "harness_env.h"
#include "helpers.h"
#include "port_witness.h"

using fixtures::bytes;
using fixtures::pattern;
using fixtures::seconds_of;
using fixtures::wide;

namespace {

std::string file_bytes(const std::string& unix_path) {
    std::ifstream in(fixtures::unix_to_wine_path(unix_path).c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void set_file(const std::string& unix_path, const std::string& content) {
    std::ofstream out(fixtures::unix_to_wine_path(unix_path).c_str(),
                      std::ios::binary | std::ios::trunc);
    out << content;
}

// The printer's end of the FIFO behind a port: reads up to `want` bytes,
// `step` at a time with a pause after each, until `idle_ms` pass without
// a byte.
std::string read_fifo(const std::string& unix_path, size_t want, DWORD step, DWORD pause_ms,
                      DWORD idle_ms) {
    HANDLE h = CreateFileW(fixtures::unix_to_wine_path(unix_path).c_str(),
                           GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    std::string got;
    if (h == INVALID_HANDLE_VALUE) return got;
    std::string buf(step, '\0');
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    while (got.size() < want) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(step, want - got.size()));
        DWORD done = 0;
        if (!ReadFile(h, &buf[0], n, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) break;
        if (WaitForSingleObject(ov.hEvent, idle_ms) != WAIT_OBJECT_0) CancelIoEx(h, &ov);
        GetOverlappedResult(h, &ov, &done, TRUE);
        if (done == 0) break;
        got.append(buf, 0, done);
        Sleep(pause_ms);
    }
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    return got;
}

}  // namespace

TEST(Lpt, ASendReachesTheFileBehindThePort) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    std::string data;
    for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
    set_file(file, "");
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_OK);
    EXPECT_TRUE(file_bytes(file) == data);

    // A trailing colon names the same port.
    set_file(file, "");
    {
        LPTDevice d(L"LPT7:");
        EXPECT_EQ(d.write(bytes("colon"), 5), RC_OK);
    }  // closed, so the file can be read
    EXPECT_EQ(file_bytes(file), "colon");
}

TEST(Lpt, OverlongNamesAreRefused) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    const std::wstring too_long = L"LPT7" + std::wstring(28, L' ');  // 32 characters
    for (const std::wstring& name : {too_long, too_long + L":"}) {
        LPTDevice d(name.c_str());
        EXPECT_EQ(d.write(bytes("x"), 1), RC_LPT_OPEN);
        EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    }
}

TEST(Lpt, AFailedOrShortWriteGives514AndKeepsThePortOpen) {
    POSIO_NEED_ENV(full, "POSIO_LPT_FULL");
    POSIO_NEED_ENV(shorty, "POSIO_LPT_SHORT");
    POSIO_NEED_ENV(short_file, "POSIO_LPT_SHORT_FILE");
    set_file(short_file, "");
    const std::string big(8192, 'B');  // twice what the small file system holds
    for (const std::string& port : {full, shorty}) {
        SCOPED_TRACE(port);
        const std::wstring name = wide(port);
        LPTDevice d(name.c_str());
        EXPECT_EQ(d.write(bytes(big), static_cast<unsigned>(big.size())), RC_LPT_WRITE);
        EXPECT_NE(d.handle, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(file_bytes(short_file).size(), 4096u) << "the short write did stop part-way";
    set_file(short_file, "");
}

TEST(Lpt, ReadResults) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    POSIO_NEED_ENV(unreadable, "POSIO_LPT_UNREADABLE");
    POSIO_NEED_ENV(full, "POSIO_LPT_FULL");
    struct Case {
        std::string port, before, query;
        int rc;
        unsigned length;  // *length afterwards; 7 = unchanged
        std::string answer;
    } cases[] = {
        // A port that cannot read back: 515, length untouched.
        {unreadable, "", "", RC_LPT_READ, 7, ""},
        // At the end of the file: success with nothing.
        {"LPT7", "", "q", RC_OK, 0, ""},
        // The file is read on after the query's bytes.
        {"LPT7", "0123456789", "ab", RC_OK, 7, "2345678"},
        // The query's write fails: its code, nothing read.
        {full, "", "q", RC_LPT_WRITE, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port + " " + c.before);
        set_file(file, c.before);
        const std::wstring name = wide(c.port);
        LPTDevice d(name.c_str());
        unsigned char buf[8];
        memset(buf, 0xEE, sizeof buf);
        unsigned len = 7;
        EXPECT_EQ(d.read(c.query.empty() ? nullptr : bytes(c.query),
                         static_cast<unsigned>(c.query.size()), buf, &len),
                  c.rc);
        EXPECT_EQ(len, c.length);
        if (c.rc == RC_OK) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.answer);
        }
        EXPECT_EQ(buf[7], 0xEE) << "read past the capacity";
    }
    // The same through the query call.
    ASSERT_EQ(VARO_LptConnect(unreadable.c_str()), RC_OK);
    unsigned char buf[4];
    unsigned len = sizeof buf;
    EXPECT_EQ(VARO_QueryCmd(nullptr, 0, buf, &len), RC_LPT_READ);
    EXPECT_EQ(len, sizeof buf);
}

TEST(Lpt, AnEmptySendOpensNothing) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    // The port is opened without sharing: while the test holds it, any
    // open by the library fails with 513.
    HANDLE held = CreateFileW(L"LPT7", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 0), RC_OK);
    EXPECT_EQ(VARO_SendCmd(nullptr, 3), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 1), RC_LPT_OPEN);  // the witness works
    CloseHandle(held);
}

// Fault case: a port whose printer never takes data in (a FIFO nobody
// reads). The send ends with 514 once a piece has not left within the
// piece limit, the query with 515 once the read wait is over; each within
// its bound plus a margin, and a send to a good port then works.
TEST(LptFault, APortNeverReadEndsTheSendWith514AndTheQueryWith515) {
    POSIO_NEED_ENV(fifo, "POSIO_LPT_FIFO");
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    const double limit = posio::timing().lptPieceLimitMs / 1000.0;
    const double wait = posio::timing().lptReadWaitMs / 1000.0;
    const double margin = 2.0;
    const std::string big = pattern(1024 * 1024);  // far more than the FIFO holds

    ASSERT_EQ(VARO_LptConnect(fifo.c_str()), RC_OK);
    const double send_took = seconds_of([&] {
        EXPECT_EQ(VARO_SendCmd(bytes(big), static_cast<unsigned>(big.size())), RC_LPT_WRITE);
    });
    unsigned char buf[8];
    memset(buf, 0xEE, sizeof buf);
    unsigned len = sizeof buf;
    const double query_took =
        seconds_of([&] { EXPECT_EQ(VARO_QueryCmd(nullptr, 0, buf, &len), RC_LPT_READ); });
    std::printf("send of 1 MiB to a port never read: %.3f s; unanswered query: %.3f s\n",
                send_took, query_took);
    EXPECT_GT(send_took, limit - 0.5);
    EXPECT_LT(send_took, limit + margin);
    EXPECT_GT(query_took, wait - 0.3);
    EXPECT_LT(query_took, wait + margin);
    EXPECT_EQ(len, sizeof buf);
    EXPECT_EQ(buf[0], 0xEE) << "nothing was written into the buffer";
    {
        // A read left pending would write into the buffer later. The
        // device keeps its port open after the failure; the witness ends
        // whatever is still pending there while it watches the call's
        // stack (the wait shortened here).
        posio::TimingOverride saved{posio::timing()};
        posio::timing().lptReadWaitMs = 200;
        const std::wstring name = wide(fifo);
        LPTDevice d(name.c_str());
        unsigned char answer[8];
        memset(answer, 0xEE, sizeof answer);
        unsigned n = sizeof answer;
        const int rc = d.read(nullptr, 0, answer, &n);
        fixtures::PortWitness witness(d.handle);
        const bool left = witness.ok() && witness.left_pending();
        EXPECT_EQ(rc, RC_LPT_READ);
        EXPECT_TRUE(witness.ok());
        EXPECT_FALSE(left) << "the read was left pending";
        EXPECT_EQ(answer[0], 0xEE);
    }

    set_file(file, "");
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes("after the stall"), 15), RC_OK);
    EXPECT_EQ(file_bytes(file), "after the stall");
}

// A printer that takes data in slowly but steadily: the send lasts longer
// than the (shortened) piece limit and still succeeds with every byte.
TEST(Lpt, ASlowWriteThatKeepsMovingSucceeds) {
    POSIO_NEED_ENV(fifo, "POSIO_LPT_FIFO");
    POSIO_NEED_ENV(fifo_file, "POSIO_LPT_FIFO_FILE");
    posio::TimingOverride saved{posio::timing()};
    posio::timing().lptPieceLimitMs = 1000;
    // About 80 KB/s, past the 64 KiB the FIFO holds: some 2.5 s in all.
    const std::string big = pattern(256 * 1024);
    std::string got;
    std::thread printer([&] { got = read_fifo(fifo_file, big.size(), 4096, 50, 3000); });
    const std::wstring name = wide(fifo);
    double took = 0;
    {
        LPTDevice d(name.c_str());
        took = seconds_of(
            [&] { EXPECT_EQ(d.write(bytes(big), static_cast<unsigned>(big.size())), RC_OK); });
    }
    printer.join();
    EXPECT_TRUE(got == big) << got.size() << " of " << big.size() << " bytes arrived";
    EXPECT_GT(took, 1.5) << "the printer did not slow the send";
}

TEST(Lpt, AReadReturnsWhatHasArrivedAndACapacityOfZeroReadsNothing) {
    POSIO_NEED_ENV(fifo, "POSIO_LPT_FIFO");
    const std::wstring name = wide(fifo);
    LPTDevice d(name.c_str());
    // The FIFO gives back what was written into it: a query that answers
    // itself, shorter than the capacity.
    unsigned char buf[16];
    memset(buf, 0xEE, sizeof buf);
    unsigned len = 15;
    EXPECT_EQ(d.read(bytes("status?"), 7, buf, &len), RC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "status?");
    EXPECT_EQ(buf[15], 0xEE);
    // A capacity of 0 reads nothing, so it waits for nothing.
    len = 0;
    EXPECT_LT(seconds_of([&] { EXPECT_EQ(d.read(nullptr, 0, buf, &len), RC_OK); }), 0.5);
    EXPECT_EQ(len, 0u);
}

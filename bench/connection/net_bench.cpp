// Measures the TCP send path against raw Winsock doing the same work:
//  (a) many small receipts, each one connect, send, half-close, drain, close;
//  (b) one 64 MiB send over a single connection.
// Prints the times and the ratios library/baseline (goal: both <= 1.10).
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "posio/connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// A printer that takes everything and throws it away, one thread per
// connection so that neither side waits on the other.
class Sink {
public:
    Sink() {
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] {
            for (;;) {
                SOCKET c = accept(listener_, nullptr, nullptr);
                if (c == INVALID_SOCKET) return;
                std::thread([this, c] {
                    static char buf[1 << 16];
                    int n;
                    while ((n = recv(c, buf, sizeof buf, 0)) > 0) bytes_ += n;
                    closesocket(c);
                }).detach();
            }
        });
    }
    ~Sink() {
        closesocket(listener_);
        thread_.join();
    }
    unsigned short port() const { return port_; }
    long long bytes() const { return bytes_; }

private:
    SOCKET listener_;
    unsigned short port_ = 0;
    std::thread thread_;
    std::atomic<long long> bytes_{0};
};

// The baseline: what a host would write by hand for one transfer.
bool raw_send(unsigned short port, const char* data, int length) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              send(s, data, length, 0) == length;
    if (shutdown(s, SD_SEND) == 0) {
        char drain[128];
        while (recv(s, drain, sizeof drain, 0) > 0) {
        }
    }
    closesocket(s);
    return ok;
}

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    Sink sink;
    if (VARO_NetConnect("127.0.0.1", sink.port()) != RC_OK) {
        std::printf("connect to the sink failed\n");
        return 1;
    }
    std::string receipt(200, 'R');
    const auto* r = reinterpret_cast<const unsigned char*>(receipt.data());

    // Warm up both paths once.
    VARO_SendCmd(r, 200);
    raw_send(sink.port(), receipt.data(), 200);

    // Alternate the two in blocks so that drift of the machine hits both.
    double lib_small = 0, raw_small = 0;
    for (int block = 0; block < 5; ++block) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds / 5; ++i)
            if (VARO_SendCmd(r, 200) != RC_OK) return 1;
        lib_small += seconds_since(t0);
        t0 = Clock::now();
        for (int i = 0; i < rounds / 5; ++i)
            if (!raw_send(sink.port(), receipt.data(), 200)) return 1;
        raw_small += seconds_since(t0);
    }

    std::vector<char> big(64u << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i);
    double lib_big = 1e9, raw_big = 1e9;
    for (int i = 0; i < 3; ++i) {  // best of three of each
        auto t0 = Clock::now();
        if (VARO_SendCmd(reinterpret_cast<const unsigned char*>(big.data()),
                         static_cast<unsigned>(big.size())) != RC_OK)
            return 1;
        lib_big = std::min(lib_big, seconds_since(t0));
        t0 = Clock::now();
        if (!raw_send(sink.port(), big.data(), static_cast<int>(big.size()))) return 1;
        raw_big = std::min(raw_big, seconds_since(t0));
    }

    std::printf("small receipts (%d x 200 bytes): posio %.1f us/send, raw %.1f us/send, ratio %.3f\n",
                rounds, lib_small * 1e6 / rounds, raw_small * 1e6 / rounds, lib_small / raw_small);
    std::printf("one 64 MiB send: posio %.1f ms (%.0f MiB/s), raw %.1f ms (%.0f MiB/s), ratio %.3f\n",
                lib_big * 1e3, 64 / lib_big, raw_big * 1e3, 64 / raw_big, lib_big / raw_big);
    WSACleanup();
    return 0;
}

// VARO_NetConnect's reachability probe against what a host would write by
// hand for the same question: a non-blocking connect that waits at most
// 1 s for the printer, then closes. Measured twice: with Winsock started
// by the host (this program), and in a child process that does not start
// it before the library's probes, so that the library does; the child then
// starts it and times the hand-written probe too, since a probe from
// another process than the listener's costs more under Wine. Prints the
// mean time per probe and the ratios (goal: within 1.2), all against the
// same listener, in one run.
//
// Usage: bench_probe.exe [rounds]
//        bench_probe.exe --child <port> <rounds>  (the second measurement)
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "child_process.h"
#include "loopback.h"
#include "posio/connection.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A printer that takes each connection and closes it again at once.
class Acceptor {
public:
    Acceptor() {
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] {
            for (;;) {
                SOCKET c = accept(listener_, nullptr, nullptr);
                if (c == INVALID_SOCKET) return;
                closesocket(c);
            }
        });
    }
    ~Acceptor() {
        closesocket(listener_);
        thread_.join();
    }
    unsigned short port() const { return port_; }

private:
    SOCKET listener_;
    unsigned short port_ = 0;
    std::thread thread_;
};

// The hand-written probe, bounded as the library's is.
bool raw_probe(unsigned short port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set done, failed;
        FD_ZERO(&done);
        FD_ZERO(&failed);
        FD_SET(s, &done);
        FD_SET(s, &failed);
        timeval limit = {1, 0};
        ok = select(0, nullptr, &done, &failed, &limit) > 0 && FD_ISSET(s, &done) &&
             !FD_ISSET(s, &failed);
    }
    closesocket(s);
    return ok;
}

// Seconds for rounds probes of the library; negative when one failed.
double posio_probes(unsigned short port, int rounds) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (VARO_NetConnect("127.0.0.1", port) != RC_OK) return -1;
    return seconds_since(t0);
}

// Seconds for rounds hand-written probes; negative when one failed.
double raw_probes(unsigned short port, int rounds) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!raw_probe(port)) return -1;
    return seconds_since(t0);
}

// Alternates blocks of the two kinds of probe, so that drift of the
// machine falls on both; false when a probe failed. The host's own
// WSAStartup, if any, comes after the library's first block.
bool alternate(unsigned short port, int rounds, bool hostStarts, double* lib, double* raw) {
    *lib = *raw = 0;
    const int block = rounds / 5;
    for (int b = 0; b < 5; ++b) {
        const double t = posio_probes(port, block);
        if (t < 0) return false;
        *lib += t;
        WSADATA w;
        if (b == 0 && hostStarts && WSAStartup(MAKEWORD(2, 2), &w) != 0) return false;
        const double r = raw_probes(port, block);
        if (r < 0) return false;
        *raw += r;
    }
    return true;
}

// The child: the library's probes in a process whose host has not started
// Winsock. The first one, which starts it for the process, is timed on its
// own; the hand-written probes need the host's WSAStartup, made after the
// library's first block.
int child(unsigned short port, int rounds) {
    const auto t0 = Clock::now();
    if (VARO_NetConnect("127.0.0.1", port) != RC_OK) return 1;
    const double first = seconds_since(t0);
    double lib, raw;
    if (!alternate(port, rounds, true, &lib, &raw)) return 1;
    std::printf("%.9f %.9f %.9f\n", first, lib, raw);
    return 0;
}

// Runs this program as the child and reads its three figures.
bool run_child(unsigned short port, int rounds, double* first, double* rest, double* raw) {
    const std::wstring args = L"--child " + std::to_wstring(port) + L" " + std::to_wstring(rounds);
    const fixtures::ChildRun run =
        fixtures::run_child(fixtures::this_program(), args, INFINITE, fixtures::ChildStderr::Inherited);
    return run.started && run.exit_code == 0 &&
           std::sscanf(run.output.c_str(), "%lf %lf %lf", first, rest, raw) == 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    Acceptor printer;

    // Both paths once first, to warm them up.
    if (!raw_probe(printer.port()) || posio_probes(printer.port(), 1) < 0) {
        std::printf("the listener did not answer\n");
        return 1;
    }
    const int n = rounds / 5 * 5;
    double lib, raw;
    if (!alternate(printer.port(), n, false, &lib, &raw)) return 1;
    double first = 0, rest = 0, childRaw = 0;
    if (!run_child(printer.port(), n, &first, &rest, &childRaw)) {
        std::printf("the child without Winsock of its own failed\n");
        return 1;
    }
    std::printf("connect probe, 1 s bound, mean of %d:\n", n);
    std::printf("  host started Winsock:      posio %.1f us, raw %.1f us, ratio %.3f\n",
                lib * 1e6 / n, raw * 1e6 / n, lib / raw);
    std::printf("  host did not start it:     posio %.1f us, raw %.1f us, ratio %.3f "
                "(posio's first probe, which starts Winsock: %.1f us)\n",
                rest * 1e6 / n, childRaw * 1e6 / n, rest / childRaw, first * 1e6);
    WSACleanup();
    return 0;
}

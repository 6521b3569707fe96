// Serial sends through VARO_SendCmd against a hand-written overlapped loop
// that does the same work: open the port, the same set-up, the same pieces
// (the library's size for the port's speed), one event, one wait per
// piece, close. Over a pty pair behind two COM ports (tests/fixtures/
// serial.sh), whose other end a thread here drains:
//  (a) many small receipts, where opening and setting up the port dominate;
//  (b) one large send, where the piece loop does.
// Prints the times and the ratios library/hand-written (goal: <= 1.10).
//
// Usage: bench_serial.exe [rounds] [MiB]   (POSIO_COM_PAIRS from the fixture)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection/serial_pace.h"
#include "posio/connection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kBaud = 115200;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::wstring device(const std::string& port) { return L"\\\\.\\" + std::wstring(port.begin(), port.end()); }

// The printer: reads and drops everything that arrives, counting it.
class Drain {
public:
    explicit Drain(const std::string& port) {
        h_ = CreateFileW(device(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h_ == INVALID_HANDLE_VALUE) return;
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        GetCommState(h_, &dcb);
        dcb.BaudRate = kBaud;
        dcb.fBinary = 1;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        SetCommState(h_, &dcb);
        COMMTIMEOUTS t = {};
        t.ReadIntervalTimeout = 20;
        SetCommTimeouts(h_, &t);
        thread_ = std::thread([this] { run(); });
    }
    ~Drain() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    long long bytes() const { return bytes_; }
    // Waits until want bytes in all have come, up to 30 s.
    bool wait_for(long long want) const {
        for (int i = 0; i < 3000 && bytes_ < want; ++i) Sleep(10);
        return bytes_ >= want;
    }

private:
    void run() {
        HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::vector<char> buf(1 << 16);
        while (!stop_) {
            OVERLAPPED ov = {};
            ov.hEvent = ev;
            ResetEvent(ev);
            DWORD got = 0;
            if (!ReadFile(h_, buf.data(), static_cast<DWORD>(buf.size()), nullptr, &ov) &&
                GetLastError() != ERROR_IO_PENDING) {
                Sleep(1);
                continue;
            }
            if (WaitForSingleObject(ev, 100) != WAIT_OBJECT_0) CancelIoEx(h_, &ov);
            // A cancelled read still hands over what it had.
            GetOverlappedResult(h_, &ov, &got, TRUE);
            bytes_ += got;
        }
        CloseHandle(ev);
    }

    HANDLE h_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytes_{0};
};

// The hand-written send: what the library's serial transport does for one
// VARO_SendCmd, written as a host would.
bool raw_send(const std::string& port, const char* data, DWORD length) {
    HANDLE h = CreateFileW(device(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    SetupComm(h, 4096, 4096);
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 50;
    SetCommTimeouts(h, &t);
    SetCommMask(h, EV_RXCHAR | EV_ERR);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = kBaud;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    bool ok = SetCommState(h, &dcb) != FALSE;
    DCB line = {};
    line.DCBlength = sizeof line;
    GetCommState(h, &line);
    const DWORD piece =
        posio::serial_piece_bytes(line.BaudRate, line.ByteSize, line.Parity, line.StopBits);
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (DWORD sent = 0; ok && sent < length;) {
        const DWORD n = std::min(piece, length - sent);
        OVERLAPPED ov = {};
        ov.hEvent = ev;
        DWORD done = 0;
        if (!WriteFile(h, data + sent, n, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) ok = false;
        ok = ok && GetOverlappedResult(h, &ov, &done, TRUE) && done == n;
        sent += n;
    }
    CloseHandle(ev);
    CloseHandle(h);
    return ok;
}

bool posio_send(const char* data, DWORD length) {
    return VARO_SendCmd(reinterpret_cast<const unsigned char*>(data), length) == RC_OK;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int mib = argc > 2 ? std::atoi(argv[2]) : 8;
    const char* pairs = std::getenv("POSIO_COM_PAIRS");
    if (!pairs || !std::strchr(pairs, ':')) {
        std::printf("POSIO_COM_PAIRS not set: run under bench/run.sh (tests/fixtures/serial.sh)\n");
        return 1;
    }
    const std::string all(pairs);
    const std::string mine = all.substr(0, all.find(':'));
    const std::string printer = all.substr(all.find(':') + 1, all.find(' ') - all.find(':') - 1);
    Drain drain(printer);
    if (!drain.ok() || VARO_ComConnect(mine.c_str(), kBaud) != RC_OK) {
        std::printf("cannot open %s and %s\n", mine.c_str(), printer.c_str());
        return 1;
    }
    long long expected = 0;
    std::string receipt(200, 'R');
    if (!posio_send(receipt.data(), 200) || !raw_send(mine, receipt.data(), 200)) return 1;
    expected += 400;

    // Alternate the two in blocks so that drift of the machine hits both.
    double lib_small = 0, raw_small = 0;
    const int block = rounds / 5;
    for (int b = 0; b < 5; ++b) {
        auto t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            if (!posio_send(receipt.data(), 200)) return 1;
        lib_small += seconds_since(t0);
        t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            if (!raw_send(mine, receipt.data(), 200)) return 1;
        raw_small += seconds_since(t0);
        expected += 400LL * block;
    }

    std::vector<char> big(static_cast<size_t>(mib) << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i);
    const DWORD bigLen = static_cast<DWORD>(big.size());
    double lib_big = 1e9, raw_big = 1e9;
    for (int i = 0; i < 3; ++i) {  // best of three of each
        auto t0 = Clock::now();
        if (!posio_send(big.data(), bigLen)) return 1;
        lib_big = std::min(lib_big, seconds_since(t0));
        t0 = Clock::now();
        if (!raw_send(mine, big.data(), bigLen)) return 1;
        raw_big = std::min(raw_big, seconds_since(t0));
        expected += 2LL * bigLen;
    }
    if (!drain.wait_for(expected))
        std::printf("warning: the printer end got %lld of %lld bytes\n", drain.bytes(), expected);

    const int n = block * 5;
    std::printf("serial %s at %lu baud, small receipts (%d x 200 bytes): posio %.1f us/send, "
                "raw %.1f us/send, ratio %.3f\n",
                mine.c_str(), static_cast<unsigned long>(kBaud), n, lib_small * 1e6 / n,
                raw_small * 1e6 / n, lib_small / raw_small);
    std::printf("one %d MiB send: posio %.1f ms (%.1f MiB/s), raw %.1f ms (%.1f MiB/s), ratio %.3f\n",
                mib, lib_big * 1e3, mib / lib_big, raw_big * 1e3, mib / raw_big, lib_big / raw_big);
    return 0;
}

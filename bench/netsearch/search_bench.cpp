// A crowd of printers answering one request at once: the broadcast search,
// the configuration listener and the scan listener, each against the whole
// crowd of the namespace harness (tests/netsearch/netns_test.sh, which
// bench/netsearch/run.sh drives). Prints the replies delivered against the
// replies sent and the time from the first reply leaving the printers to
// the last record reaching the host's window, for a window that handles
// each record at once and for one that spends 0.2 ms on each.
// Usage (inside the harness): bench_search.exe <the UDP printer's log, a Unix path>
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "posio/netsearch.h"

namespace {

const char kHost[] = "10.77.0.1";
const char kPrinter[] = "10.77.0.2";
const unsigned short kRequestPort = 1461;

// Unix time in seconds, as the printer's log gives it.
double unix_now() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const unsigned long long t = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (t - 116444736000000000ull) / 1e7;
}

// A host window on a thread of its own that counts what it is sent.
class CountingWindow {
public:
    explicit CountingWindow(DWORD workMicroseconds) : work_(workMicroseconds) {
        thread_ = std::thread([this] { pump(); });
        while (!ready_) Sleep(1);
        variable_ = new HWND(hwnd_);  // read by the library for the rest of the process
    }
    HWND* variable() { return variable_; }
    long count() const { return count_; }
    double last() const { return last_; }
    // Waits until n records came or none came for a second.
    void settle(long n) {
        long seen = -1;
        for (int quiet = 0; count_ < n && quiet < 20; Sleep(50)) {
            quiet = count_ == seen ? quiet + 1 : 0;
            seen = count_;
        }
    }

private:
    static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self && (msg == WM_NET_PRINTER_FOUND || msg == WM_NET_SEARCH_RESULT)) {
            if (self->work_) {
                const double until = unix_now() + self->work_ / 1e6;
                while (unix_now() < until) {
                }
            }
            ReleasePrinterParamInfo(reinterpret_cast<void*>(lp));
            self->last_ = unix_now();
            ++self->count_;
            return 0;
        }
        return DefWindowProcW(w, msg, wp, lp);
    }
    void pump() {
        static const ATOM cls = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"posio_bench_search";
            return RegisterClassW(&wc);
        }();
        (void)cls;
        hwnd_ = CreateWindowExW(0, L"posio_bench_search", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ready_ = true;
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    }

    const DWORD work_;
    HWND hwnd_ = nullptr;
    HWND* variable_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<long> count_{0};
    std::atomic<double> last_{0};
    std::thread thread_;
};

// The send time of the crowd's first reply to the request numbered `nth`
// (1 for the first crowd request of the run), from the printer's log.
double first_reply(const std::string& log, int nth) {
    for (int wait = 0; wait < 100; ++wait, Sleep(50)) {
        FILE* f = std::fopen(log.c_str(), "r");
        if (!f) continue;
        char line[256];
        int seen = 0;
        double t = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "crowd %lf", &t) == 1 && ++seen == nth) break;
        std::fclose(f);
        if (seen == nth) return t;
    }
    return 0;
}

void ask(const std::string& request) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{}, to{};
    self.sin_family = to.sin_family = AF_INET;
    self.sin_addr.s_addr = inet_addr(kHost);
    bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self);
    to.sin_port = htons(kRequestPort);
    to.sin_addr.s_addr = inet_addr(kPrinter);
    sendto(s, request.data(), static_cast<int>(request.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    closesocket(s);
}

int crowdRequests = 0;

void report(const char* what, CountingWindow& w, long sent, const std::string& log) {
    w.settle(sent);
    const double first = first_reply(log, ++crowdRequests);
    std::printf("  %-44s delivered %5ld of %5ld   first reply to last delivery %7.1f ms\n", what, w.count(), sent,
                first > 0 && w.count() ? (w.last() - first) * 1e3 : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* n = std::getenv("POSIO_CROWD");
    const long sent = n ? std::atol(n) : 0;
    if (argc < 2 || sent <= 0 || !std::getenv("POSIO_NETNS")) {
        std::fprintf(stderr, "run by bench/netsearch/run.sh, inside the namespace harness\n");
        return 2;
    }
    // The log as this Wine process sees it: the Unix root is drive Z:.
    std::string log = std::string("Z:") + argv[1];
    for (char& c : log)
        if (c == '/') c = '\\';
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    std::printf("a crowd of %ld printers answering one request at once\n", sent);

    unsigned short port = 7100;
    for (DWORD work : {0u, 200u}) {
        char label[80];
        // Windows live as long as the listeners that deliver to them.
        CountingWindow& config = *new CountingWindow(work);
        CountingWindow& scan = *new CountingWindow(work);
        MonitorThreadArg a = {port, config.variable()}, b = {static_cast<unsigned short>(port + 1), scan.variable()};
        CreateMonitorUDPThread(&a);
        CreateMonitorScanVQPrinterThread(&b);
        Sleep(300);
        std::snprintf(label, sizeof label, "configuration listener, window %u us/record", unsigned(work));
        ask("CONFIG " + std::to_string(port) + " CROWD");
        report(label, config, sent, log);
        char challenge[11] = {};
        GenRandString(challenge, 10);
        std::snprintf(label, sizeof label, "scan listener, window %u us/record", unsigned(work));
        ask("SCAN " + std::to_string(port + 1) + " " + challenge + " CROWD");
        report(label, scan, sent, log);
        port = static_cast<unsigned short>(port + 2);
    }
    // The search last: its one receiver keeps the window of the first call.
    CountingWindow& search = *new CountingWindow(0);
    sendUDPDataSearchPrinter(search.variable(), kHost, "SEARCH CROWD", 12);
    report("broadcast search, window 0 us/record", search, sent, log);
    std::fflush(stdout);
    ExitProcess(0);  // the listeners and windows never end
}

#include "host_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <chrono>

#include "posio/netsearch.h"

namespace netsearch_test {

std::string Delivery::mac() const {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        // Unsigned, so that a byte such as 0xaa does not become a negative index; 0x1a gives "1a".
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

unsigned Delivery::port() const {
    // Low byte first: 0x8c then 0x23 gives 0x238c, which is 9100.
    return static_cast<unsigned char>(bytes[256]) | (static_cast<unsigned char>(bytes[257]) << 8);
}

HostWindow::HostWindow(ReleaseFn release) : release_(release), variable_(new HWND(nullptr)) {
    thread_ = std::thread(&HostWindow::pump, this);
    std::unique_lock<std::mutex> lock(mu_);
    // Waits for ready_, not for a handle: if window creation fails, hwnd_ stays null and the wait
    // still ends.
    cv_.wait(lock, [this] { return ready_; });
    *variable_ = hwnd_;
}

HostWindow::~HostWindow() {
    // Only the thread that created a window can destroy it, so the close is posted: WM_CLOSE leads
    // to WM_DESTROY, the quit message ends the loop, and join returns.
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
    // The variable stays allocated: a listener may still read it. It now
    // names no window, so the library delivers nothing through it.
}

void HostWindow::pump() {
    // Each window has its own pump thread, but the class is registered once per process; the
    // static initializer sees to that across threads.
    static ATOM cls = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &HostWindow::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"posio_netsearch_host";
        return RegisterClassW(&wc);
    }();
    (void)cls;
    HWND w = CreateWindowExW(0, L"posio_netsearch_host", L"host", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    // Set before the handle is published, so proc finds its object for every record sent to that
    // handle.
    if (w) SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
        std::lock_guard<std::mutex> lock(mu_);
        hwnd_ = w;
        ready_ = true;
    }
    cv_.notify_all();
    if (!w) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
}

LRESULT CALLBACK HostWindow::proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    HostWindow* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (msg == WM_NET_PRINTER_FOUND || msg == WM_NET_SEARCH_RESULT) {
        const size_t size = msg == WM_NET_SEARCH_RESULT ? sizeof(SearchPrinterParamInfo)
                                                        : sizeof(PrinterEnetParamInfo);
        // The copy must come before release_, after which the record is no longer the host's to
        // read.
        Delivery d{msg, wp, std::string(reinterpret_cast<const char*>(lp), size)};
        if (self) {
            self->release_(reinterpret_cast<void*>(lp));
            std::lock_guard<std::mutex> lock(self->mu_);
            self->got_.push_back(d);
        }
        if (self) self->cv_.notify_all();
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(w);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

std::vector<Delivery> HostWindow::wait(size_t n, DWORD ms) {
    std::unique_lock<std::mutex> lock(mu_);
    // Counts records already held, and removes none; on timeout the result may be shorter than n.
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
    return got_;
}

std::vector<Delivery> HostWindow::take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Delivery> all;
    all.swap(got_);
    return all;
}

size_t HostWindow::count() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_.size();
}

std::vector<Delivery> HostWindow::until(const std::string& mark, DWORD ms) {
    std::unique_lock<std::mutex> lock(mu_);
    std::vector<Delivery> before;
    // Searched afresh at each wake, since an append can invalidate iterators. The lock is held
    // from the last search to the erase, so the position stays valid.
    auto at = got_.end();
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        at = std::find_if(got_.begin(), got_.end(), [&](const Delivery& d) { return d.mac() == mark; });
        return at != got_.end();
    });
    if (at == got_.end()) {
        ADD_FAILURE() << "the record " << mark << " never came";
        before.swap(got_);
        return before;
    }
    before.assign(got_.begin(), at);
    // With a, b, mark, c held, a and b are returned and c stays for the next call.
    got_.erase(got_.begin(), at + 1);
    return before;
}

namespace {
struct Winsock {
    Winsock() {
        WSADATA w;
        WSAStartup(MAKEWORD(2, 2), &w);
    }
    ~Winsock() { WSACleanup(); }
};

sockaddr_in address_of(const char* ip, unsigned short port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
}
}  // namespace

UdpPeer::UdpPeer(unsigned short port, const char* address) {
    static Winsock winsock;
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s_ == INVALID_SOCKET) return;
    sockaddr_in a = address_of(address, port);
    int len = sizeof a;
    // With port 0 the system picks the port, and getsockname tells which one.
    if (bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        closesocket(s_);
        s_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
}

bool UdpPeer::send_to(unsigned short port, const std::string& bytes, const char* address) {
    sockaddr_in to = address_of(address, port);
    return sendto(s_, bytes.data(), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<int>(bytes.size());
}

bool UdpPeer::receive(std::string* bytes, sockaddr_in* from, DWORD ms) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(s_, &rd);
    timeval limit = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // Winsock ignores the first argument of select. A limit of 1500 ms is split into 1 s and
    // 500000 us.
    if (select(0, &rd, nullptr, nullptr, &limit) <= 0) return false;
    char buf[70000];
    sockaddr_in a;
    int len = sizeof a;
    const int got = recvfrom(s_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    // Zero is a received empty datagram, hence a success.
    if (got < 0) return false;
    bytes->assign(buf, static_cast<size_t>(got));
    if (from) *from = a;
    return true;
}

bool send_until_delivered(HostWindow& w, UdpPeer& printer, unsigned short port, const std::string& reply) {
    for (int i = 0; i < 50 && w.count() == 0; ++i) {
        printer.send_to(port, reply);
        w.wait(1, 200);
    }
    return w.count() > 0;
}

double processor_ms_in_a_second() {
    auto now = [] {
        FILETIME created, ended, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
        auto ms = [](const FILETIME& t) {
            return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
        };
        return ms(kernel) + ms(user);
    };
    Sleep(200);
    const double before = now();
    Sleep(1000);
    return now() - before;
}

unsigned short free_udp_port() {
    unsigned first = 32768;
    if (FILE* f = std::fopen("Z:\\proc\\sys\\net\\ipv4\\ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u", &first) != 1) first = 32768;
        std::fclose(f);
    }
    // From 32768 the draw covers 22768 to 32767; from 5000 the span is 3976, giving 1024 to 4999.
    const unsigned span = first > 11024 ? 10000 : first - 1024;
    static std::mt19937 pick(GetTickCount() ^ (GetCurrentProcessId() * 2654435761u));
    for (int i = 0; i < 500; ++i) {
        const unsigned short port = static_cast<unsigned short>(first - 1 - pick() % span);
        UdpPeer probe(port, "0.0.0.0");
        if (probe.ok()) return port;
    }
    return 0;
}

StdoutCapture::StdoutCapture() {
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "out", 0, file);
    path_ = file;
    // Text buffered earlier must reach the old output before descriptor 1 is switched to the file.
    std::fflush(stdout);
    saved_ = _dup(1);
    const int fd = _open(file, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
    _dup2(fd, 1);
    _close(fd);
}

std::string StdoutCapture::text() {
    if (!done_) {
        // Flushed while descriptor 1 is still the file, or the last captured text would go to the
        // restored output. Later calls skip this and just read the file again.
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        done_ = true;
    }
    std::ifstream in(path_.c_str(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string s;
    for (char c : all.str())
        if (c != '\r') s += c;
    return s;
}

StdoutCapture::~StdoutCapture() {
    // Restores the output if the test never asked for the text, and closes the file so that it can
    // be deleted.
    text();
    DeleteFileA(path_.c_str());
}

}  // namespace netsearch_test

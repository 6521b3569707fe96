// A host's side of the deliveries: a real message-only window on a thread
// of its own that pumps messages, keeps a copy of every record sent to it
// with 0x500 or 0x502 and releases the record as a host must, with
// ReleasePrinterParamInfo. The handle variable that the library reads lives
// as long as the process, since listeners never end.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netsearch_test {

struct Delivery {
    UINT message;
    WPARAM wParam;
    std::string bytes;  // the record, 258 or 260 bytes

    const char* text(size_t offset) const { return bytes.c_str() + offset; }
    std::string mac() const;  // the six MAC bytes as "001aabff0110"
    unsigned port() const;
};

// How the host gives a record back: ReleasePrinterParamInfo of the static
// library, or the one that posio.dll exports.
using ReleaseFn = void(__cdecl*)(void*);

class HostWindow {
public:
    explicit HostWindow(ReleaseFn release);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // A process-lifetime variable that holds this window's handle, for the
    // library to read at each delivery.
    HWND* handle_variable() { return variable_; }

    // Waits up to ms until at least n records have come; returns all so far.
    std::vector<Delivery> wait(size_t n, DWORD ms = 5000);
    std::vector<Delivery> take();  // everything so far, forgotten afterwards
    size_t count();
    // Waits up to ms for a record with the MAC `mark` (as Delivery::mac()
    // gives it); returns every record before it and forgets them and it.
    // A sender that answers in turn has delivered all that came before the
    // mark's record once it is there: a test asks for a marked record
    // last instead of waiting a while for what might still come. A mark
    // that never comes is a test failure.
    std::vector<Delivery> until(const std::string& mark, DWORD ms = 5000);

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    void pump();

    ReleaseFn release_;
    HWND hwnd_ = nullptr;
    HWND* variable_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivery> got_;
    bool ready_ = false;
};

// A UDP socket on 127.0.0.1 (or the given address) that plays a printer or
// a request's destination.
class UdpPeer {
public:
    explicit UdpPeer(unsigned short port = 0, const char* address = "127.0.0.1");
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    bool ok() const { return s_ != INVALID_SOCKET; }
    unsigned short port() const { return port_; }
    SOCKET handle() const { return s_; }
    // For a socket that the system closed under it (Winsock cleaned up):
    // its handle value may belong to another socket now, so it is never
    // closed again.
    void abandon() { s_ = INVALID_SOCKET; }
    bool send_to(unsigned short port, const std::string& bytes, const char* address = "127.0.0.1");
    // One datagram within ms, with its sender; false when none came.
    bool receive(std::string* bytes, sockaddr_in* from = nullptr, DWORD ms = 3000);

private:
    SOCKET s_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};

// Sends `reply` from printer to 127.0.0.1:port until a record reaches w (a
// listener binds its port at some moment after its start call returned);
// false when none came within 10 s.
bool send_until_delivered(HostWindow& w, UdpPeer& printer, unsigned short port, const std::string& reply);

// The processor time (user and system) that the whole process takes in
// one second of waiting that starts 200 ms from now, in milliseconds: a
// thread that spins takes most of it.
double processor_ms_in_a_second();

// A UDP port that is free now, for a listener that binds it by number: one
// below the system's ephemeral range (see free_port in fixtures/lib.sh),
// which no program gets without asking for it by number.
unsigned short free_udp_port();

// Captures what the process writes to standard output (the C runtime's
// descriptor 1) while it lives; carriage returns of text mode are dropped.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();  // ends the capture

private:
    int saved_ = -1;
    std::string path_;
    bool done_ = false;
};

}  // namespace netsearch_test

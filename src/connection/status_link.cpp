#include "connection/status_link.h"

#include <new>

#include "connection/handle.h"
#include "connection/lpt_device.h"
#include "connection/seams.h"
#include "connection/serial_pace.h"
#include "connection/usb_device.h"
#include "link/port_name.h"
#include "link/port_transfers.h"
#include "link/seams.h"
#include "link/serial_setup.h"

namespace posio {
namespace {

// CTL_CODE(FILE_DEVICE_UNKNOWN, 12, METHOD_BUFFERED, FILE_ANY_ACCESS): the
// USB printer class's port status request.
constexpr DWORD kUsbPrintGetLptStatus = 0x220030;

// A TCP piece: small enough that bytesSent tells how far a failed send got.
constexpr std::size_t kNetPiece = 64 * 1024;

// Serial, parallel and USB: one handle, overlapped transfers, the link's
// own piece size and per-piece limit, and its codes.
class PortLink : public StatusLink {
public:
    struct Kind {
        DWORD piece;
        unsigned long pieceLimitMs;
        int writeCode, readCode;
        bool usb;
    };
    PortLink(HANDLE port, const Kind& kind) : port_(port), kind_(kind) {}
    ~PortLink() override { close_handle(&port_); }

    int send(const uint8_t* data, std::size_t n, const Budget& budget, std::size_t* sent) override {
        *sent = 0;
        PortTransfers port(port_);
        if (!port.ready()) return kind_.writeCode;
        while (*sent < n) {
            const std::size_t rest = n - *sent;
            const DWORD piece = rest < kind_.piece ? static_cast<DWORD>(rest) : kind_.piece;
            const unsigned long ms = budget.at_most(kind_.pieceLimitMs);
            DWORD done = 0;
            const bool ok = ms > 0 && port.write(data + *sent, piece, ms, &done);
            *sent += done;
            if (!ok || done != piece) return kind_.writeCode;
        }
        return 0;
    }

    int receive(uint8_t* buffer, std::size_t cap, unsigned long ms, std::size_t* got) override {
        *got = 0;
        PortTransfers port(port_);
        if (!port.ready()) return kind_.readCode;
        const ULONGLONG start = GetTickCount64();
        DWORD n = 0;
        const bool ok = port.read(buffer, static_cast<DWORD>(cap), ms, &n);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        *got = n;
        if (n > 0 || err == ERROR_MORE_DATA) return 0;
        // A cancelled read is a wait that ran out; a file's end (a port
        // redirected to a file) is a read path with nothing to give.
        if (ok || err == ERROR_OPERATION_ABORTED || err == ERROR_HANDLE_EOF) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent < ms) Sleep(static_cast<DWORD>(ms - spent));
            return 0;
        }
        return kind_.readCode;
    }

    bool port_status(uint8_t* out, unsigned long ms) override {
        if (!kind_.usb) return false;
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ov.hEvent) return false;
        uint8_t byte = 0;
        DWORD n = 0;
        BOOL ok = status_api().deviceIoControl(port_, kUsbPrintGetLptStatus, nullptr, 0, &byte,
                                               sizeof byte, &n, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            const bool in_time = WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0;
            if (!in_time) CancelIoEx(port_, &ov);
            ok = GetOverlappedResult(port_, &ov, &n, TRUE);
        }
        CloseHandle(ov.hEvent);
        if (!ok || n != 1) return false;
        *out = byte;
        return true;
    }

    void close(const Budget&) override { close_handle(&port_); }

private:
    HANDLE port_;
    Kind kind_;
};

class NetLink : public StatusLink {
public:
    explicit NetLink(SOCKET s) : s_(s) {}
    ~NetLink() override {
        if (s_ != INVALID_SOCKET) tcp::abandon(s_);
    }

    int send(const uint8_t* data, std::size_t n, const Budget& budget, std::size_t* sent) override {
        for (*sent = 0; *sent < n;) {
            const std::size_t piece = n - *sent < kNetPiece ? n - *sent : kNetPiece;
            if (!tcp::send_all(s_, data + *sent, piece, budget)) return RC_NET_SEND;
            *sent += piece;
        }
        return 0;
    }

    int receive(uint8_t* buffer, std::size_t cap, unsigned long ms, std::size_t* got) override {
        *got = 0;
        const int n = tcp::receive(s_, reinterpret_cast<char*>(buffer), static_cast<int>(cap),
                                   Budget(ms));
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return 0;
        }
        // 0: the printer closed its side, and nothing more will come.
        return n == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT ? 0 : RC_NET_RECV;
    }

    void close(const Budget& budget) override {
        if (s_ == INVALID_SOCKET) return;
        tcp::finish(s_, timing().netQueryDrainMs, budget);
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_;
};

StatusLink* open_port(const _t_CONFIG_STATE& state, int* rc) {
    const Timing& t = timing();
    wchar_t name[kPortNameChars];
    switch (state.portType) {
    case PORT_COM: {
        if (!state.portSetting) {
            *rc = POSIO_RC_BAD_ARGUMENT;
            return nullptr;
        }
        *rc = RC_COM_OPEN;
        if (!copy_port_name(state.portName, name)) return nullptr;
        HANDLE port = open_serial(name);
        if (port == INVALID_HANDLE_VALUE) return nullptr;
        prepare_serial(port);
        DCB dcb = *static_cast<const DCB*>(state.portSetting);
        if (!SetCommState(port, &dcb)) {
            CloseHandle(port);
            *rc = RC_COM_SETTING;
            return nullptr;
        }
        const PortLink::Kind kind = {
            serial_piece_bytes(dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits),
            t.serialPieceLimitMs, RC_COM_WRITE, RC_COM_READ, false};
        return new (std::nothrow) PortLink(port, kind);
    }
    case PORT_LPT: {
        *rc = RC_LPT_OPEN;
        if (!copy_port_name(state.portName, name)) return nullptr;
        HANDLE port = open_parallel(name, true);
        if (!handle_is_open(port)) return nullptr;
        const PortLink::Kind kind = {512, t.lptPieceLimitMs, RC_LPT_WRITE, RC_LPT_READ, false};
        return new (std::nothrow) PortLink(port, kind);
    }
    case PORT_USB: {
        *rc = RC_USB_OPEN;
        HANDLE port = open_usb_path(state.portName);
        if (!handle_is_open(port)) return nullptr;
        const PortLink::Kind kind = {0x200000, t.usbWriteLimitMs, RC_USB_WRITE, RC_USB_READ, true};
        return new (std::nothrow) PortLink(port, kind);
    }
    }
    *rc = RC_NO_DEVICE;
    return nullptr;
}

}  // namespace

StatusLink* open_status_link(const _t_CONFIG_STATE& state, const Budget& budget, int* rc) {
    if (state.portType != PORT_NET) {
        StatusLink* link = open_port(state, rc);
        // A port whose link object cannot be made was closed with it.
        return link;
    }
    if (!state.portSetting) {
        *rc = POSIO_RC_BAD_ARGUMENT;
        return nullptr;
    }
    *rc = RC_NET_CONNECT;
    sockaddr_in to;
    if (!tcp::address_of(*static_cast<const PrinterEnetParamInfo*>(state.portSetting), &to))
        return nullptr;
    const SOCKET s = tcp::open(to, timing().netConnectMs, budget);
    if (s == INVALID_SOCKET) return nullptr;
    StatusLink* link = new (std::nothrow) NetLink(s);
    if (!link) tcp::abandon(s);
    return link;
}

int Conversation::hear(unsigned long ms, int n, PosioStatus* s) {
    const Budget wait(budget_.at_most(ms));
    uint8_t buffer[64];
    for (;;) {
        const unsigned long left = wait.left();
        if (left == 0 || (expecting_ && confirmed_ && n == 0)) return 0;
        std::size_t got = 0;
        const int rc = link_.receive(buffer, sizeof buffer, left, &got);
        if (rc != 0) return rc;
        bool answered = false;
        for (std::size_t i = 0; i < got; ++i) {
            const status::AnswerStream::Event e = stream_.feed(buffer[i]);
            if (e.kind == status::AnswerStream::Kind::ProcessId && expecting_ && e.id == expected_)
                confirmed_ = true;
            // The first status byte answers the request; any after it in
            // the same read came unasked and are dropped.
            if (e.kind == status::AnswerStream::Kind::Status && n != 0 && !answered)
                answered = status::take_answer(s, n, e.status);
        }
        if (answered) return 0;
    }
}

int Conversation::ask(int n, unsigned long ms, PosioStatus* s) {
    const uint8_t request[] = {0x10, 0x04, static_cast<uint8_t>(n)};
    std::size_t sent = 0;
    const int rc = link_.send(request, sizeof request, budget_, &sent);
    return rc != 0 ? rc : hear(ms, n, s);
}

int Conversation::read_status(PosioStatus* s, unsigned long keepMs) {
    for (int n = 1; n <= 4; ++n) {
        const unsigned long left = budget_.left();
        const unsigned long share = left > keepMs ? (left - keepMs) / (5 - n) : 0;
        if (share == 0) break;
        const int rc = ask(n, share, s);
        if (rc != 0) return rc;
    }
    return 0;
}

int Conversation::listen(unsigned long ms) { return hear(ms, 0, nullptr); }

}  // namespace posio

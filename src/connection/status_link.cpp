/*
 * Opens a recorded connection as a StatusLink and holds the DLE EOT exchange with the printer over
 * it. open_status_link chooses between a TCP socket and a port handle; serial, parallel and USB
 * ports share one class and differ in piece size, time limit and codes. Conversation sends its
 * requests through the link, feeds the bytes that come back to an AnswerStream and gives each
 * status byte to the oldest request still open. Waits are bounded by a Budget, and a wait that
 * passes without bytes is no failure, so callers must look at what was answered and not only at
 * the code.
 */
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
#include "util/last_error.h"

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
    // piece is the most that one WriteFile is given, and pieceLimitMs bounds that single piece,
    // not the whole send.
    struct Kind {
        DWORD piece;
        unsigned long pieceLimitMs;
        int writeCode, readCode;
        bool usb;
        const char* what;  // the link in a failure's step: "the port", "the device"
    };
    PortLink(HANDLE port, const Kind& kind) : port_(port), kind_(kind) {}
    ~PortLink() override { close_handle(&port_); }

    // Sends piece by piece until n bytes are taken or one piece fails. *sent includes what a
    // failing piece still got through, so the caller can tell how far the data went.
    int send(const uint8_t* data, std::size_t n, const Budget& budget, std::size_t* sent) override {
        *sent = 0;
        PortTransfers port(port_);
        if (!port.ready()) return fail(kind_.writeCode, "CreateEventW", GetLastError());
        while (*sent < n) {
            const std::size_t rest = n - *sent;
            const DWORD piece = rest < kind_.piece ? static_cast<DWORD>(rest) : kind_.piece;
            // A piece gets its own limit or what is left of the budget, whichever is less: with
            // 300 ms left, a limit of 5000 ms becomes 300. At 0 the write is not started.
            const unsigned long ms = budget.at_most(kind_.pieceLimitMs);
            DWORD done = 0;
            const bool ok = ms > 0 && port.write(data + *sent, piece, ms, &done);
            const DWORD error = ok ? 0 : GetLastError();
            *sent += done;
            // Three cases count as running out of time: no time left before the piece, a piece
            // taken only in part, and a write cancelled at its limit. They are reported with error
            // 0, as no system error explains them.
            if (ms == 0 || (ok && done != piece) || error == ERROR_OPERATION_ABORTED)
                return failf(kind_.writeCode, 0, "WriteFile on %s: not all bytes taken within the bound",
                             kind_.what);
            if (!ok) return failf(kind_.writeCode, error, "WriteFile on %s", kind_.what);
        }
        return 0;
    }

    // Returns 0 with *got at 0 when the wait passes without bytes; a code means that the read
    // itself failed.
    int receive(uint8_t* buffer, std::size_t cap, unsigned long ms, std::size_t* got) override {
        *got = 0;
        PortTransfers port(port_);
        if (!port.ready()) return fail(kind_.readCode, "CreateEventW", GetLastError());
        const ULONGLONG start = GetTickCount64();
        DWORD n = 0;
        const bool ok = port.read(buffer, static_cast<DWORD>(cap), ms, &n);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        *got = n;
        // Bytes that arrived count even if the read also reported an error, so that an answer is
        // not lost with it.
        if (n > 0 || err == ERROR_MORE_DATA) return 0;
        // A cancelled read is a wait that ran out; a file's end (a port
        // redirected to a file) is a read path with nothing to give.
        if (ok || err == ERROR_OPERATION_ABORTED || err == ERROR_HANDLE_EOF) {
            const ULONGLONG spent = GetTickCount64() - start;
            // A read may come back empty at once. Sleeping out the rest keeps a caller that loops,
            // as hear() does, from spinning: after 5 ms of a 200 ms wait, it sleeps 195.
            if (spent < ms) Sleep(static_cast<DWORD>(ms - spent));
            return 0;
        }
        return failf(kind_.readCode, err, "ReadFile on %s", kind_.what);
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
            // The cancel only asks for an end. The waiting GetOverlappedResult below must follow
            // it, because the request may still write to ov and byte, which live on this stack
            // frame. A request that completes just before the cancel still counts.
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
        // Reached with an open socket only when close() was not called, since close() resets s_
        // after finishing the connection.
        if (s_ != INVALID_SOCKET) tcp::abandon(s_);
    }

    int send(const uint8_t* data, std::size_t n, const Budget& budget, std::size_t* sent) override {
        for (*sent = 0; *sent < n;) {
            const std::size_t piece = n - *sent < kNetPiece ? n - *sent : kNetPiece;
            // *sent grows by whole pieces here: a failure in the third piece leaves it at 131072,
            // even if part of that piece went out.
            if (!tcp::send_all(s_, data + *sent, piece, budget))
                return fail(RC_NET_SEND, "send", WSAGetLastError());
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
        if (n == 0) return fail(RC_NET_RECV, "recv: the printer closed the connection");
        const int error = WSAGetLastError();
        // A timeout is an empty wait and returns 0, as on the other ports; other errors end the
        // exchange.
        return error == WSAETIMEDOUT ? 0 : fail(RC_NET_RECV, "recv", error);
    }

    void close(const Budget& budget) override {
        if (s_ == INVALID_SOCKET) return;
        tcp::finish(s_, timing().netQueryDrainMs, budget);
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_;
};

constexpr const char* kNameTooLong = "the port name is longer than 31 characters";

// The link of an open port; NULL, with the port closed and openCode
// recorded, when there is no memory for it.
StatusLink* port_link(HANDLE port, const PortLink::Kind& kind, int openCode, int* rc) {
    StatusLink* link = new (std::nothrow) PortLink(port, kind);
    if (link) return link;
    CloseHandle(port);
    *rc = fail(openCode, "no memory for the link");
    return nullptr;
}

StatusLink* open_port(const _t_CONFIG_STATE& state, int* rc) {
    const Timing& t = timing();
    wchar_t name[kPortNameChars];
    // A kind without a case here, such as a printer queue, falls out of the switch and is refused
    // as no port.
    switch (state.portType) {
    case PORT_COM: {
        if (!state.portSetting) {
            *rc = fail(POSIO_RC_BAD_ARGUMENT, "the link record has no serial settings (portSetting is NULL)");
            return nullptr;
        }
        if (!copy_port_name(state.portName, name)) {
            *rc = fail(RC_COM_OPEN, kNameTooLong);
            return nullptr;
        }
        HANDLE port = open_serial(name);
        if (port == INVALID_HANDLE_VALUE) {
            *rc = fail_named(RC_COM_OPEN, "CreateFileW on \\\\.\\", name, GetLastError());
            return nullptr;
        }
        prepare_serial(port);
        // SetCommState takes a non-const pointer, so it gets a copy and the caller's settings stay
        // as they are.
        DCB dcb = *static_cast<const DCB*>(state.portSetting);
        if (!SetCommState(port, &dcb)) {
            *rc = fail(RC_COM_SETTING, "SetCommState", GetLastError());
            CloseHandle(port);
            return nullptr;
        }
        // Bytes that came before this call's first request (such as a late
        // answer to an earlier program's) answer none of its requests.
        PurgeComm(port, PURGE_RXCLEAR);
        // The piece follows the line speed: 9600 baud with 8 data bits, no parity and 1 stop bit
        // gives 9600 / 20 = 480 bytes, about half a second on the line.
        const PortLink::Kind kind = {
            serial_piece_bytes(dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits),
            t.serialPieceLimitMs, RC_COM_WRITE, RC_COM_READ, false, "the port"};
        return port_link(port, kind, RC_COM_OPEN, rc);
    }
    case PORT_LPT: {
        if (!copy_port_name(state.portName, name)) {
            *rc = fail(RC_LPT_OPEN, kNameTooLong);
            return nullptr;
        }
        // Opened overlapped, since PortLink bounds its transfers by time and a blocking handle
        // could not be left at the limit.
        HANDLE port = open_parallel(name, true);
        if (!handle_is_open(port)) {
            *rc = fail_named(RC_LPT_OPEN, "CreateFileW on ", name, GetLastError());
            return nullptr;
        }
        const PortLink::Kind kind = {kLptPieceBytes, t.lptPieceLimitMs, RC_LPT_WRITE, RC_LPT_READ, false, "the port"};
        return port_link(port, kind, RC_LPT_OPEN, rc);
    }
    case PORT_USB: {
        HANDLE port = open_usb_path(state.portName);
        if (!handle_is_open(port)) {
            *rc = fail_named(RC_USB_OPEN, "CreateFileW on ", state.portName, GetLastError());
            return nullptr;
        }
        const PortLink::Kind kind = {kUsbChunkBytes, t.usbWriteLimitMs, RC_USB_WRITE, RC_USB_READ, true, "the device"};
        return port_link(port, kind, RC_USB_OPEN, rc);
    }
    }
    *rc = failf(RC_NO_DEVICE, 0, "the link record's portType %d is no port", state.portType);
    return nullptr;
}

}  // namespace

// The caller owns the link returned. On NULL, *rc holds the code and nothing is left open.
StatusLink* open_status_link(const _t_CONFIG_STATE& state, const Budget& budget, int* rc) {
    if (state.portType != PORT_NET) {
        return open_port(state, rc);
    }
    if (!state.portSetting) {
        *rc = fail(POSIO_RC_BAD_ARGUMENT, "the link record has no network printer (portSetting is NULL)");
        return nullptr;
    }
    // The steps are the network link's own: the address, or the connect.
    *rc = RC_NET_CONNECT;
    sockaddr_in to;
    if (!tcp::address_of(*static_cast<const PrinterEnetParamInfo*>(state.portSetting), &to)) {
        fail(RC_NET_CONNECT);
        return nullptr;
    }
    const SOCKET s = tcp::open(to, timing().netConnectMs, budget);
    if (s == INVALID_SOCKET) {
        fail(RC_NET_CONNECT);
        return nullptr;
    }
    StatusLink* link = new (std::nothrow) NetLink(s);
    if (!link) {
        tcp::abandon(s);
        *rc = fail(RC_NET_CONNECT, "no memory for the link");
    }
    return link;
}

// A status byte does not say which request it answers, so it is matched by order: the oldest entry
// of the ring is used up, and its n tells how to read the byte.
void Conversation::take(uint8_t b) {
    if (count_ == 0) return;  // unasked
    const Asked a = asked_[first_];
    first_ = (first_ + 1) % kAskedMax;
    --count_;
    // An answer to a request made for another record still uses up its entry, but is not written:
    // that record may no longer exist.
    if (a.into && a.into == reading_) status::take_answer(a.into, a.n, b);
}

// Reads and sorts bytes until the goal is met, the time is up or the link fails. Time running out
// also returns 0, so the caller must check what came.
int Conversation::hear(unsigned long ms, bool untilAnswered) {
    const Budget wait(budget_.at_most(ms));
    uint8_t buffer[64];
    for (;;) {
        const unsigned long left = wait.left();
        if (left == 0) return 0;
        // With untilAnswered the goal is that no request is open, earlier ones included. Otherwise
        // it is the expected process ID, and when none is expected the whole time is spent
        // listening.
        if (untilAnswered ? count_ == 0 : expecting_ && confirmed_) return 0;
        std::size_t got = 0;
        const int rc = link_.receive(buffer, sizeof buffer, left, &got);
        if (rc != 0) return rc;
        for (std::size_t i = 0; i < got; ++i) {
            const status::AnswerStream::Event e = stream_.feed(buffer[i]);
            if (e.kind == status::AnswerStream::Kind::ProcessId && expecting_ && e.id == expected_)
                confirmed_ = true;
            if (e.kind == status::AnswerStream::Kind::Status) take(e.status);
        }
    }
}

int Conversation::ask(int n, unsigned long ms, PosioStatus* s) {
    reading_ = s;
    // With the ring full nothing is sent, as a further entry would overwrite the oldest; the call
    // then only listens, and answers that come free places for later requests.
    if (count_ < kAskedMax) {
        const uint8_t request[] = {0x10, 0x04, static_cast<uint8_t>(n)};
        std::size_t sent = 0;
        const int rc = link_.send(request, sizeof request, budget_, &sent);
        if (rc != 0) return rc;
        // Entered only after the send succeeded, so a request that failed to go out does not shift
        // the matching of later answers.
        asked_[(first_ + count_) % kAskedMax] = Asked{n, s};
        ++count_;
    }
    return hear(ms, true);
}

int Conversation::read_status(PosioStatus* s, unsigned long keepMs) {
    for (int n = 1; n <= 4; ++n) {
        const unsigned long left = budget_.left();
        // The time left, less keepMs, is split evenly over the requests still to make. With 2000
        // ms and keepMs 0 the first gets 2000 / 4 = 500; if it is answered after 20 ms, the second
        // gets 1980 / 3 = 660.
        const unsigned long share = left > keepMs ? (left - keepMs) / (5 - n) : 0;
        // Running out of time is no error here: the remaining requests are skipped and their parts
        // of the record stay as they were.
        if (share == 0) break;
        const int rc = ask(n, share, s);
        if (rc != 0) return rc;
    }
    return 0;
}

// Status bytes that arrive meanwhile are still matched to open requests, but do not end the wait.
int Conversation::listen(unsigned long ms) { return hear(ms, false); }

}  // namespace posio

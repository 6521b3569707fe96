// The library-wide state of the broadcast search, and what the receivers
// and listeners share. Win32 glue.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstddef>

#include "netsearch/datagram.h"
#include "netsearch/reply_queue.h"
#include "posio/netsearch.h"

// The one socket that search requests leave from and replies arrive on;
// INVALID_SOCKET while it is not open. Changed only under the search's
// locks (search.cpp); the receiver takes it afresh for every wait, and a
// socket is closed only while no receiver holds it.
extern std::atomic<SOCKET> searchSocket;
// 255.255.255.255:1460, filled in at every set-up.
extern sockaddr_in searchDestination;
// Set once a receiver has been started; never cleared afterwards.
extern std::atomic<bool> searchReceiverStarted;

namespace posio {
namespace net {

// Writes one diagnostic line (a wide format) to standard output at once, so
// that it keeps its place among the host's own output.
void diag(const wchar_t* format, ...);

// Starts Winsock and makes a UDP socket, with the diagnostic line of the
// step that failed (none when quiet) and its step in the thread's
// last-error record. On failure Winsock is released again and the result
// is INVALID_SOCKET; on success the caller releases both.
SOCKET open_udp_socket(bool quiet = false);

// A receive failed with error (WSAGetLastError): pauses as ReceivePause
// says, except after errors that concern one datagram (too large for the
// buffer, a report of an earlier send's unreachable peer), after which the
// socket works on.
void pause_after_receive_error(ReceivePause& pause, int error);

// True when a receive's error says that its socket is gone (Winsock was
// cleaned up under it, or its handle closed): it must never be used again,
// not even closed, since its handle value may by now belong to another
// socket.
bool socket_gone(int error);

// Allows broadcasts on s and binds it to local (4 bytes, first octet first)
// at the port every request leaves from. False when the bind fails, with
// its step recorded.
bool bind_send_port(SOCKET s, const unsigned char* local);

// Records the step of a bind of local:port that failed with error.
void fail_bind(const unsigned char* local, unsigned short port, int error);

// Sends a record that a receiver made to the window that *window holds now.
// The host owns the record once it is sent; when there is no window to send
// it to, the record is released here instead of being lost.
void deliver(HWND* window, UINT message, void* record);

// A copy of `bytes` bytes from the library's allocator, which
// ReleasePrinterParamInfo releases; NULL when memory runs out.
void* new_record(const void* bytes, std::size_t size);

// Starts proc on a thread of its own with arg and lets it go.
bool start_detached(unsigned(__stdcall* proc)(void*), void* arg);

// The receive buffer asked for on every socket that replies arrive on: a
// burst of a few thousand printers answering one request at once (each
// reply takes well under 1 KiB of it). Systems' defaults differ and hold a
// few hundred replies at most, so it is always set.
constexpr int kReceiveBufferBytes = 4 << 20;

// Sets the receive buffer of s; a system that grants less still works,
// with room for fewer replies at once.
void set_receive_buffer(SOCKET s);

// Records that wait for the host's window at most, per receiver or listener.
constexpr std::size_t kQueuedRecords = 4096;

// Hands the records of one receiver or listener to the host's window from a
// thread of its own, in the order they were given, with the rules of
// deliver(); the receiver meanwhile goes straight back to its socket. When
// kQueuedRecords wait already, hand_over waits for room, and the socket's
// buffer holds what arrives meanwhile. When its queue cannot be allocated
// or its thread started, each record is delivered at once on the
// receiver's thread, as it is given. Nothing of it throws. Lives as long
// as the process, like its receiver.
class Courier {
public:
    Courier(HWND* window, UINT message);
    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;
    void hand_over(void* record);

private:
    static unsigned __stdcall run(void* self);

    HWND* const window_;
    const UINT message_;
    ReplyQueue queue_;
    bool started_;
};

// Through the courier, or at once when a receiver has none (no memory for it).
void hand_over(Courier* courier, HWND* window, UINT message, void* record);

}  // namespace net
}  // namespace posio

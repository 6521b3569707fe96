// One TCP exchange with a printer's raw data port, bounded as a whole:
// connect, send, receive, half-close and drain all spend one budget, so a
// printer that stops accepting, reading, answering or closing cannot hold a
// call past the bound that its header states. The network transport, the
// connect probe and the one-shot TCP exchanges all use it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>

#include "posio/connection.h"

namespace posio {
namespace tcp {

// A point in time that a whole call must end by.
class Budget {
public:
    explicit Budget(unsigned long ms);
    // Milliseconds left, 0 once spent.
    unsigned long left() const;
    // The smaller of what is left and ms.
    unsigned long at_most(unsigned long ms) const;
    bool spent() const { return left() == 0; }

private:
    ULONGLONG end_;
};

// The IPv4 address and port of a printer record. The record may come from a
// host, so its address text is read within its 64 bytes only. False when the
// text is not a dotted-decimal address, or Winsock cannot be loaded.
bool address_of(const PrinterEnetParamInfo& printer, sockaddr_in* to);

// Makes a non-blocking TCP socket and connects it to `to`, waiting at most
// connectMs and never past the budget. Winsock is started for the process
// the first time (and stays started). On failure the socket is closed and
// the result is INVALID_SOCKET; on success the caller ends the link with
// finish() or abandon().
SOCKET open(const sockaddr_in& to, unsigned long connectMs, const Budget& budget);

// Sends every byte before the budget is spent. False when the link fails or
// the budget runs out with bytes still unsent.
bool send_all(SOCKET s, const void* data, std::size_t length, const Budget& budget);

// One receive of at most cap bytes, waiting until bytes arrive, the printer
// closes or the budget is spent. The count, 0 when the printer closed, or
// SOCKET_ERROR with the last error set (WSAETIMEDOUT when the budget ran
// out), as a receive on a socket with a receive time-out gives them.
int receive(SOCKET s, char* buffer, int cap, const Budget& budget);

// Called with each drain receive's result, in the form receive() gives it.
typedef void (*DrainReport)(int got);

// Shuts the sending side down and reads what the printer still sends until
// it closes, a receive fails, or drainMs (never past the budget) have
// passed; then closes the socket. 0, or the Winsock
// error of a shutdown that failed (the socket is closed all the same).
int finish(SOCKET s, unsigned long drainMs, const Budget& budget, DrainReport report = nullptr);

// Closes the socket at once.
void abandon(SOCKET s);

}  // namespace tcp
}  // namespace posio

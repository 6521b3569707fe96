// The connection subsystem's seam (see util/seam.h for the rules): how
// long the transports wait, so that a wait the printer never ends can be
// shown without minutes of waiting, and the spooler calls of the printer
// queue transport, since the test platform's spooler never refuses a
// started document's data, a page, or the end of a page or document.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "util/seam.h"

namespace posio {

struct Timing {
    // Network (ENetDevice, sendTcpData, recvTcpData).
    // The TCP connect of a send or query: the printer answered the connect
    // probe, so anything longer is a printer that has stopped accepting.
    unsigned long netConnectMs = 3000;
    // A send as a whole: connect, every byte, half-close and drain.
    unsigned long netSendBudgetMs = 120000;
    // A query as a whole: connect, the query bytes, the answer, half-close
    // and drain.
    unsigned long netQueryBudgetMs = 15000;
    // The longest drain after a send's half-close, within the send's
    // budget (and after recvTcpData's answers).
    unsigned long netDrainMs = 15000;
    // The longest drain after a query's answer arrived, within the query's
    // budget: the answer is in hand, so a printer that keeps talking must
    // not hold it back.
    unsigned long netQueryDrainMs = 1000;

    // USB (USBDevice).
    // A chunk not taken in this long is cancelled (1026).
    unsigned long usbWriteLimitMs = 120000;
    // Wait for the printer's answer to a query.
    unsigned long usbReadWaitMs = 30000;

    // Parallel (LPTDevice).
    // A piece of a write that has not left this long after it was started
    // is cancelled, and the write fails (514).
    unsigned long lptPieceLimitMs = 5000;
    // Wait for the printer's answer to a read; a read still pending then is
    // cancelled.
    unsigned long lptReadWaitMs = 1000;
};

// The spooler calls of PrinterDevice; the system's unless a test replaced
// one.
struct SpoolerApi {
    BOOL(WINAPI* openPrinter)(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
    DWORD(WINAPI* startDoc)(HANDLE printer, DWORD level, LPBYTE docInfo);
    BOOL(WINAPI* startPage)(HANDLE printer);
    BOOL(WINAPI* writePrinter)(HANDLE printer, LPVOID data, DWORD length, LPDWORD written);
    BOOL(WINAPI* endPage)(HANDLE printer);
    BOOL(WINAPI* endDoc)(HANDLE printer);
    BOOL(WINAPI* closePrinter)(HANDLE printer);
};

struct ConnectionSeams {
    Timing timing;
    SpoolerApi spooler;
};

// The record in force, made on first use.
ConnectionSeams& connection_seams();
using ConnectionSeamsOverride = SeamOverride<ConnectionSeams>;

inline Timing& timing() { return connection_seams().timing; }
inline const SpoolerApi& spooler() { return connection_seams().spooler; }
// The system's own spooler calls, for a test table that fails one step and
// passes the others on.
const SpoolerApi& system_spooler();

}  // namespace posio

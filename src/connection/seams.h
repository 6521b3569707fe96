// The connection subsystem's seam (see util/seam.h for the rules): the
// spooler calls of the printer queue transport, since the test platform's
// spooler never refuses a started document's data, a page, or the end of a
// page or document; and the status layer's calls that it cannot answer.
// How long the transports wait is the link layer's record (link/seams.h).
#pragma once

#include <windows.h>
#include <winspool.h>

#include "util/seam.h"

namespace posio {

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

// The status layer's calls that the test platform cannot answer: the
// spooler's queue and job states (Wine reports a CUPS queue as ready in
// every state, and a job as gone once CUPS has it) and the USB printer
// class's port status request (Wine has no usbprint driver).
struct StatusApi {
    BOOL(WINAPI* getPrinter)(HANDLE printer, DWORD level, LPBYTE info, DWORD size, LPDWORD needed);
    BOOL(WINAPI* getJob)(HANDLE printer, DWORD id, DWORD level, LPBYTE info, DWORD size,
                         LPDWORD needed);
    BOOL(WINAPI* deviceIoControl)(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                  DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped);
};

struct ConnectionSeams {
    SpoolerApi spooler;
    StatusApi status;
};

// The record in force, made on first use.
ConnectionSeams& connection_seams();
using ConnectionSeamsOverride = SeamOverride<ConnectionSeams>;

inline const SpoolerApi& spooler() { return connection_seams().spooler; }
// The system's own spooler calls, for a test table that fails one step and
// passes the others on.
const SpoolerApi& system_spooler();

inline const StatusApi& status_api() { return connection_seams().status; }
const StatusApi& system_status_api();

}  // namespace posio

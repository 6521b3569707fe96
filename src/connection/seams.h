// The connection subsystem's seam (see util/seam.h for the rules): the
// spooler calls of the printer queue transport, since the test platform's
// spooler never refuses a started document's data, a page, or the end of a
// page or document. How long the transports wait is the link layer's
// record (link/seams.h).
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

struct ConnectionSeams {
    SpoolerApi spooler;
};

// The record in force, made on first use.
ConnectionSeams& connection_seams();
using ConnectionSeamsOverride = SeamOverride<ConnectionSeams>;

inline const SpoolerApi& spooler() { return connection_seams().spooler; }
// The system's own spooler calls, for a test table that fails one step and
// passes the others on.
const SpoolerApi& system_spooler();

}  // namespace posio

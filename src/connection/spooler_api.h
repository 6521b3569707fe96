// The spooler calls of the printer-queue transport, behind one table.
//
// This is a test seam: the spooler of the test platform never refuses a
// started document's data, a page, or the end of a page or document, so
// those paths can only be shown by a table that fails one step and passes
// the others on to the real spooler. Production code never changes it.
#pragma once

#include <windows.h>
#include <winspool.h>

namespace posio {

struct SpoolerApi {
    BOOL(WINAPI* openPrinter)(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
    DWORD(WINAPI* startDoc)(HANDLE printer, DWORD level, LPBYTE docInfo);
    BOOL(WINAPI* startPage)(HANDLE printer);
    BOOL(WINAPI* writePrinter)(HANDLE printer, LPVOID data, DWORD length, LPDWORD written);
    BOOL(WINAPI* endPage)(HANDLE printer);
    BOOL(WINAPI* endDoc)(HANDLE printer);
    BOOL(WINAPI* closePrinter)(HANDLE printer);
};

// The system's spooler functions.
const SpoolerApi& system_spooler();

// A replacement table set by a test; NULL (as at load) means the system's.
extern const SpoolerApi* g_spooler;

// The table PrinterDevice uses.
inline const SpoolerApi& spooler() { return g_spooler ? *g_spooler : system_spooler(); }

}  // namespace posio

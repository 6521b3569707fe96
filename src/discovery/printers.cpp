// The spooler's local printers and its printer-driver directory.
#include <windows.h>
#include <winspool.h>

#include "discovery/host_list.h"
#include "discovery/seams.h"
#include "discovery/win_helpers.h"
#include "posio/discovery.h"
#include "posio/util.h"
#include "util/alloc.h"
#include "util/system_dll.h"
#include "util/last_error.h"

namespace {
constexpr DWORD kLocalAndConnections = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
static_assert(kLocalAndConnections == 6, "flags of the printer list");
}  // namespace

// On success the caller owns the block in *printerInfo and has to release it, as getLocalPrinters
// does; on failure neither output is written.
POSIO_FN(int) enumLocalPrinters(PRINTER_INFO_2W** printerInfo, DWORD* printerCount) {
    if (!printerInfo || !printerCount) return posio::failed(0, "printerInfo or printerCount is NULL");
    if (!posio::system_dll_ready(posio::SystemDll::Spooler))
        return posio::failed(0, "load winspool.drv", GetLastError());
    // An empty name, not NULL: the local machine's own spooler.
    wchar_t server[posio::kNameWidth] = {};
    const posio::EnumPrintersFn enumerate = posio::discovery_seams().enumPrinters;
    DWORD needed = 0, returned = 0;
    // This call passes no buffer, so its result is ignored: it is made for the byte count in
    // needed. If that stays 0, the loop is skipped.
    enumerate(kLocalAndConnections, server, 2, nullptr, 0, &needed, &returned);
    DWORD error = GetLastError();
    // A printer added between the two calls makes the second one ask for
    // more; a few rounds settle it.
    for (int round = 0; round < 3 && needed != 0; ++round) {
        // needed counts bytes, not records: the strings that the PRINTER_INFO_2W records point to
        // lie in the same block, behind the records.
        auto* block = posio::util::alloc_array<unsigned char>(needed);
        if (!block) return posio::failed(0, "out of memory");
        returned = 0;
        if (enumerate(kLocalAndConnections, server, 2, block, needed, &needed, &returned)) {
            *printerInfo = reinterpret_cast<PRINTER_INFO_2W*>(block);
            *printerCount = returned;
            return 1;
        }
        // Read before the release, which could overwrite the thread's last error.
        error = GetLastError();
        posio::util::release_array(block);
        // Only a short buffer is worth another round, and the failed call has by then put the
        // larger size into needed.
        if (error != ERROR_INSUFFICIENT_BUFFER) break;
    }
    return needed == 0 ? posio::failed(0, "EnumPrintersW listed no printers")
                       : posio::failed(0, "EnumPrintersW", error);
}

POSIO_FN(int) getLocalPrinters(char* list, int* count) {
    if (!list || !count) return posio::fail(RC_DRV_LIST, "list or count is NULL");
    PRINTER_INFO_2W* printers = nullptr;
    DWORD n = 0;
    if (!enumLocalPrinters(&printers, &n)) return posio::fail(RC_DRV_LIST);
    posio::HostList hosts(list, posio::kHostListBytes);
    // A full list ends the loop early, and the call still succeeds with the names that fitted.
    for (DWORD i = 0; i < n; ++i)
        if (!posio::add_host_name(hosts, printers[i].pPrinterName)) break;
    // Released only after the loop, because each pPrinterName points into this block.
    ReleasePointer(printers);
    *count = hosts.count();
    return RC_OK;
}

POSIO_FN(wchar_t*) getPrinterDriverDir(int is64) {
    if (!posio::system_dll_ready(posio::SystemDll::Spooler))
        return posio::failed(nullptr, "load winspool.drv", GetLastError());
    // The API takes a non-const pointer but only reads the environment name, so the cast is
    // harmless.
    LPWSTR env = const_cast<LPWSTR>(getEnvironment(is64));
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, env, 1, nullptr, 0, &needed);
    if (needed == 0) return posio::failed(nullptr, "GetPrinterDriverDirectoryW", GetLastError());
    // One more character than asked for keeps the text terminated.
    wchar_t* dir = posio::util::alloc_array<wchar_t>(needed / sizeof(wchar_t) + 1);
    if (!dir) return posio::failed(nullptr, "out of memory");
    // The size passed is still needed, in bytes, which leaves the extra character outside what the
    // system may write: for 100 bytes, 51 characters are allocated and at most 50 filled.
    if (!GetPrinterDriverDirectoryW(nullptr, env, 1, reinterpret_cast<LPBYTE>(dir), needed, &needed)) {
        const DWORD error = GetLastError();
        posio::util::release_array(dir);
        return posio::failed(nullptr, "GetPrinterDriverDirectoryW", error);
    }
    return dir;
}

// Spooler transport: each write is one raw print job of one page.
#include <windows.h>
#include <winspool.h>

#include "connection/seams.h"
#include "connection/spool.h"
#include "connection/transport.h"
#include "posio/connection.h"
#include "util/system_dll.h"
#include "util/last_error.h"

POSIO_TRANSPORT_MEMBERS(PrinterDevice)

void PrinterDevice::close() {
    if (isOpen()) posio::spooler().closePrinter(handle);
    handle = INVALID_HANDLE_VALUE;
}

int PrinterDevice::open() {
    if (isOpen()) return RC_OK;
    HANDLE printer = nullptr;
    const int rc = posio::open_queue(portName, &printer);
    // The handle is stored only on success, so after a failed open the device stays closed and the
    // next write tries to open it again.
    if (rc == RC_OK) handle = printer;
    return rc;
}

int PrinterDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("PrinterDevice::write", posio::CallScope::Method);
    // No data or no port name counts as success: no queue is opened and no empty job is made.
    if (!data || length == 0 || !portName) return RC_OK;
    // The queue opened here stays open after the job, even a failed one, for later writes until
    // close().
    const int rc = open();
    if (rc != RC_OK) return rc;
    DWORD jobId = 0, written = 0;
    return posio::spool_raw(handle, data, length, &jobId, &written);
}

int PrinterDevice::read(const unsigned char*, unsigned int, unsigned char*, unsigned int*) {
    return RC_OK;
}

namespace posio {

int open_queue(const wchar_t* name, HANDLE* printer) {
    *printer = nullptr;
    if (!system_dll_ready(SystemDll::Spooler))
        return fail(RC_DRV_OPEN, "load winspool.drv", GetLastError());
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE opened = nullptr;
    if (!spooler().openPrinter(const_cast<LPWSTR>(name), &opened, &defaults) || !handle_is_open(opened))
        return fail_named(RC_DRV_OPEN, "OpenPrinterW on ", name, GetLastError());
    *printer = opened;
    return RC_OK;
}

int spool_raw(HANDLE printer, const unsigned char* data, unsigned int length, DWORD* jobId,
              DWORD* written) {
    const SpoolerApi& sp = spooler();
    *written = 0;
    DOC_INFO_1W doc = {const_cast<LPWSTR>(L"Raw String"), nullptr, const_cast<LPWSTR>(L"RAW")};
    *jobId = sp.startDoc(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    // An id of 0 means that no document was started, so there is none to end.
    if (*jobId == 0) return fail(RC_DRV_START_DOC, "StartDocPrinterW", GetLastError());
    if (!sp.startPage(printer)) {
        // The error is recorded before the clean-up calls, which could replace the value that
        // GetLastError gives.
        fail(RC_DRV_START_PAGE, "StartPagePrinter", GetLastError());
        sp.endDoc(printer);
        return RC_DRV_START_PAGE;
    }
    if (!sp.writePrinter(printer, const_cast<unsigned char*>(data), length, written)) {
        fail(RC_DRV_WRITE, "WritePrinter", GetLastError());
        sp.endPage(printer);
        sp.endDoc(printer);
        return RC_DRV_WRITE;
    }
    if (!sp.endPage(printer)) {
        fail(RC_DRV_END_PAGE, "EndPagePrinter", GetLastError());
        sp.endDoc(printer);
        return RC_DRV_END_PAGE;
    }
    if (!sp.endDoc(printer)) return fail(RC_DRV_END_DOC, "EndDocPrinter", GetLastError());
    // WritePrinter can succeed and still take fewer bytes. The count is compared last, so that a
    // short job has its page and document ended too: 300 bytes taken of 512 gives
    // RC_DRV_WRITE_SHORT.
    return *written == length ? RC_OK : fail(RC_DRV_WRITE_SHORT, "WritePrinter took fewer bytes");
}

}  // namespace posio

// Spooler transport: each write is one raw print job of one page.
#include <windows.h>
#include <winspool.h>

#include "connection/seams.h"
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
    if (!posio::system_dll_ready(posio::SystemDll::Spooler))
        return posio::fail(RC_DRV_OPEN, "load winspool.drv", GetLastError());
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!posio::spooler().openPrinter(const_cast<LPWSTR>(portName), &printer, &defaults) ||
        !posio::handle_is_open(printer))
        return posio::fail_named(RC_DRV_OPEN, "OpenPrinterW on ", portName, GetLastError());
    handle = printer;
    return RC_OK;
}

int PrinterDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("PrinterDevice::write", posio::CallScope::Method);
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;

    const posio::SpoolerApi& sp = posio::spooler();
    DOC_INFO_1W doc = {const_cast<LPWSTR>(L"Raw String"), nullptr, const_cast<LPWSTR>(L"RAW")};
    if (sp.startDoc(handle, 1, reinterpret_cast<LPBYTE>(&doc)) == 0)
        return posio::fail(RC_DRV_START_DOC, "StartDocPrinterW", GetLastError());
    if (!sp.startPage(handle)) {
        posio::fail(RC_DRV_START_PAGE, "StartPagePrinter", GetLastError());
        sp.endDoc(handle);
        return RC_DRV_START_PAGE;
    }
    DWORD written = 0;
    if (!sp.writePrinter(handle, const_cast<unsigned char*>(data), length, &written)) {
        posio::fail(RC_DRV_WRITE, "WritePrinter", GetLastError());
        sp.endPage(handle);
        sp.endDoc(handle);
        return RC_DRV_WRITE;
    }
    if (!sp.endPage(handle)) {
        posio::fail(RC_DRV_END_PAGE, "EndPagePrinter", GetLastError());
        sp.endDoc(handle);
        return RC_DRV_END_PAGE;
    }
    if (!sp.endDoc(handle)) return posio::fail(RC_DRV_END_DOC, "EndDocPrinter", GetLastError());
    return written == length ? RC_OK : posio::fail(RC_DRV_WRITE_SHORT, "WritePrinter took fewer bytes");
}

int PrinterDevice::read(const unsigned char*, unsigned int, unsigned char*, unsigned int*) {
    return RC_OK;
}

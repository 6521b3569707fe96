// Spooler transport: each write is one raw print job of one page.
#include <windows.h>
#include <winspool.h>

#include "connection/seams.h"
#include "connection/transport.h"
#include "posio/connection.h"
#include "util/system_dll.h"

POSIO_TRANSPORT_MEMBERS(PrinterDevice)

void PrinterDevice::close() {
    if (isOpen()) posio::spooler().closePrinter(handle);
    handle = INVALID_HANDLE_VALUE;
}

int PrinterDevice::open() {
    if (isOpen()) return RC_OK;
    if (!posio::system_dll_ready(posio::SystemDll::Spooler)) return RC_DRV_OPEN;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!posio::spooler().openPrinter(const_cast<LPWSTR>(portName), &printer, &defaults) ||
        !posio::handle_is_open(printer))
        return RC_DRV_OPEN;
    handle = printer;
    return RC_OK;
}

int PrinterDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;

    const posio::SpoolerApi& sp = posio::spooler();
    DOC_INFO_1W doc = {const_cast<LPWSTR>(L"Raw String"), nullptr, const_cast<LPWSTR>(L"RAW")};
    if (sp.startDoc(handle, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) return RC_DRV_START_DOC;
    if (!sp.startPage(handle)) {
        sp.endDoc(handle);
        return RC_DRV_START_PAGE;
    }
    DWORD written = 0;
    if (!sp.writePrinter(handle, const_cast<unsigned char*>(data), length, &written)) {
        sp.endPage(handle);
        sp.endDoc(handle);
        return RC_DRV_WRITE;
    }
    if (!sp.endPage(handle)) {
        sp.endDoc(handle);
        return RC_DRV_END_PAGE;
    }
    if (!sp.endDoc(handle)) return RC_DRV_END_DOC;
    return written == length ? RC_OK : RC_DRV_WRITE_SHORT;
}

int PrinterDevice::read(const unsigned char*, unsigned int, unsigned char*, unsigned int*) {
    return RC_OK;
}

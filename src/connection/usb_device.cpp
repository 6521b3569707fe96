// The USB transport: the printer-class device path opened shared and
// overlapped, never created; data in chunks of at most 2 MiB.
#include "connection/usb_device.h"

#include "connection/transport.h"
#include "link/port_name.h"
#include "link/port_transfers.h"
#include "link/seams.h"
#include "posio/connection.h"
#include "util/last_error.h"

namespace posio {

// A device always exists: a disposition that may create would turn a
// mistyped path into a new file that takes the receipt, and report success.
HANDLE open_usb_path(const wchar_t* path) {
    if (!is_device_path(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace posio


POSIO_HANDLE_TRANSPORT_MEMBERS(USBDevice)

int USBDevice::open() {
    if (isOpen()) return RC_OK;
    handle = posio::open_usb_path(portName);
    if (!posio::handle_is_open(handle)) {
        handle = INVALID_HANDLE_VALUE;
        return posio::fail_named(RC_USB_OPEN, "CreateFileW on ", portName, GetLastError());
    }
    return RC_OK;
}

int USBDevice::write(const unsigned char* data, unsigned int length) {
    const posio::CallScope scope("USBDevice::write", posio::CallScope::Method);
    if (!data || length == 0) return RC_OK;
    for (unsigned int done = 0; done < length;) {
        const unsigned int n = (length - done > posio::kUsbChunkBytes) ? posio::kUsbChunkBytes : length - done;
        const int rc = _write(data + done, n);
        if (rc != RC_OK) return rc;
        done += n;
    }
    return RC_OK;
}

int USBDevice::_write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0 || !portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    {
        const posio::Timing& timing = posio::timing();
        // A printer that does not take the data in (paper out, offline)
        // would otherwise hold the host for ever.
        const DWORD limit = timing.usbWriteLimitMs;
        posio::PortTransfers port(handle);
        DWORD written = 0;
        if (!port.ready() || !port.write(data, length, limit, &written))
            rc = posio::fail(RC_USB_WRITE, "WriteFile on the device", GetLastError());
        else if (written != length)
            rc = posio::fail(RC_USB_WRITE_SHORT, "WriteFile on the device took fewer bytes");
    }
    if (rc != RC_OK) close();
    return rc;
}

int USBDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
    const posio::CallScope scope("USBDevice::read", posio::CallScope::Method);
    const unsigned int capacity = length ? *length : 0;
    if (!portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    if (queryLength > 0) {
        rc = write(query, queryLength);
        if (rc != RC_OK) return rc;
    }
    // No room means no byte can come back: the answer of a read of 0.
    DWORD got = 0;
    DWORD error = 0;
    if (capacity > 0 && buffer && length) {
        posio::PortTransfers port(handle);
        // A message longer than the buffer still filled the buffer.
        if (port.ready() && !port.read(buffer, capacity, posio::timing().usbReadWaitMs, &got) &&
            (error = GetLastError()) != ERROR_MORE_DATA)
            got = 0;
    }
    if (got == 0) {
        close();
        return posio::fail(RC_USB_READ, error ? "ReadFile on the device" : "ReadFile on the device: no answer", error);
    }
    *length = got;
    return RC_OK;
}

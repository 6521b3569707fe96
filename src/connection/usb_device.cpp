// The USB transport: the printer-class device path opened shared and
// overlapped, never created; data in chunks of at most 2 MiB.
#include <windows.h>

#include "connection/handle.h"
#include "connection/port_name.h"
#include "connection/timing.h"
#include "posio/connection.h"

namespace posio {

Timing& timing() {
    static Timing values;
    return values;
}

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

namespace {

constexpr unsigned int kChunkBytes = 0x200000;  // 2 MiB

// One overlapped transfer with its own event: waiting on the file handle
// would also wake on any other transfer of the same handle.
struct Transfer {
    OVERLAPPED ov = {};
    Transfer() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Transfer() {
        if (ov.hEvent) CloseHandle(ov.hEvent);
    }
    bool ready() const { return ov.hEvent != nullptr; }
    // Waits up to ms for the transfer to end.
    bool wait(DWORD ms) { return WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
    // Cancels a transfer that is still running and waits until the system
    // lets go of the OVERLAPPED record and the data buffer: both belong to
    // the caller's stack and must not be written after we return.
    void cancel(HANDLE h) {
        CancelIo(h);
        DWORD ignored = 0;
        GetOverlappedResult(h, &ov, &ignored, TRUE);
    }
};

}  // namespace

USBDevice::USBDevice(const wchar_t* name) : Device(name) {}

USBDevice::USBDevice(const USBDevice& other) : Device(other) {}

USBDevice& USBDevice::operator=(const USBDevice& other) {
    if (this != &other) {
        close();
        Device::operator=(other);
    }
    return *this;
}

USBDevice::~USBDevice() { close(); }

int USBDevice::isOpen() { return posio::handle_is_open(handle) ? 1 : 0; }

void USBDevice::close() { posio::close_handle(&handle); }

int USBDevice::open() {
    if (isOpen()) return RC_OK;
    handle = posio::open_usb_path(portName);
    if (!posio::handle_is_open(handle)) {
        handle = INVALID_HANDLE_VALUE;
        return RC_USB_OPEN;
    }
    return RC_OK;
}

int USBDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0) return RC_OK;
    for (unsigned int done = 0; done < length;) {
        const unsigned int n = (length - done > kChunkBytes) ? kChunkBytes : length - done;
        const int rc = _write(data + done, n);
        if (rc != RC_OK) return rc;
        done += n;
    }
    return RC_OK;
}

int USBDevice::_write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;
    Transfer t;
    if (!t.ready()) {
        close();
        return RC_USB_WRITE;
    }
    DWORD written = 0;
    if (!WriteFile(handle, data, length, nullptr, &t.ov)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            close();
            return RC_USB_WRITE;
        }
        const posio::Timing& timing = posio::timing();
        // A printer that does not take the data in (paper out, offline)
        // would otherwise hold the host for ever.
        if (!t.wait(timing.usbWriteWaitMs) && !t.wait(timing.usbWriteCompletionMs)) {
            t.cancel(handle);
            close();
            return RC_USB_WRITE;
        }
    }
    if (!GetOverlappedResult(handle, &t.ov, &written, TRUE)) {
        close();
        return RC_USB_WRITE;
    }
    if (written != length) {
        close();
        return RC_USB_WRITE_SHORT;
    }
    return RC_OK;
}

int USBDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
    const unsigned int capacity = length ? *length : 0;
    if (!portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    if (queryLength > 0) {
        rc = write(query, queryLength);
        if (rc != RC_OK) return rc;
    }
    // No room means no byte can come back: the answer of a read of 0.
    if (capacity == 0 || !buffer || !length) {
        close();
        return RC_USB_READ;
    }
    Transfer t;
    if (!t.ready()) {
        close();
        return RC_USB_READ;
    }
    DWORD got = 0;
    if (ReadFile(handle, buffer, capacity, nullptr, &t.ov)) {
        GetOverlappedResult(handle, &t.ov, &got, FALSE);
    } else {
        const DWORD err = GetLastError();
        if (err == ERROR_IO_PENDING) {
            if (!t.wait(posio::timing().usbReadWaitMs)) {
                t.cancel(handle);
                close();
                return RC_USB_READ;
            }
        } else if (err != ERROR_MORE_DATA) {
            close();
            return RC_USB_READ;
        }
        // A message longer than the buffer still filled the buffer.
        if (!GetOverlappedResult(handle, &t.ov, &got, FALSE) && GetLastError() != ERROR_MORE_DATA) {
            close();
            return RC_USB_READ;
        }
    }
    if (got == 0) {
        close();
        return RC_USB_READ;
    }
    *length = got;
    return RC_OK;
}

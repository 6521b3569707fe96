// Parallel transport: the bare port name with plain blocking I/O.
#include <windows.h>

#include <cwchar>

#include "connection/handle.h"
#include "connection/port_name.h"
#include "posio/connection.h"

LPTDevice::LPTDevice(const wchar_t* name) : Device(name) {}

LPTDevice::LPTDevice(const LPTDevice& other) : Device(other) {}

LPTDevice& LPTDevice::operator=(const LPTDevice& other) {
    if (this != &other) {
        close();
        Device::operator=(other);
    }
    return *this;
}

LPTDevice::~LPTDevice() { close(); }

int LPTDevice::isOpen() { return posio::handle_is_open(handle) ? 1 : 0; }

void LPTDevice::close() { posio::close_handle(&handle); }

int LPTDevice::open() {
    if (isOpen()) return RC_OK;
    wchar_t name[posio::kPortNameChars];
    if (!posio::copy_port_name(portName, name)) return RC_LPT_OPEN;

    HANDLE port = posio::open_parallel(name);
    if (!posio::handle_is_open(port)) return RC_LPT_OPEN;
    handle = port;
    return RC_OK;
}

int LPTDevice::write(const unsigned char* data, unsigned int length) {
    if (!data || length == 0 || !portName) return RC_OK;
    const int rc = open();
    if (rc != RC_OK) return rc;
    DWORD written = 0;
    // A port that times out part-way reports success with fewer bytes;
    // that is a failed write too, or the rest would be lost unseen.
    if (!WriteFile(handle, data, length, &written, nullptr) || written != length)
        return RC_LPT_WRITE;
    return RC_OK;
}

int LPTDevice::read(const unsigned char* query, unsigned int queryLength, unsigned char* buffer,
                    unsigned int* length) {
    const DWORD capacity = length && buffer ? *length : 0;
    if (!portName) return RC_OK;
    int rc = open();
    if (rc != RC_OK) return rc;
    rc = write(query, queryLength);  // the object's own, possibly overridden, write
    if (rc != RC_OK) return rc;
    rc = open();  // does nothing unless an overriding write closed the port
    if (rc != RC_OK) return rc;
    DWORD got = 0;
    if (!ReadFile(handle, buffer, capacity, &got, nullptr)) return RC_LPT_READ;
    if (length) *length = got;
    return RC_OK;
}

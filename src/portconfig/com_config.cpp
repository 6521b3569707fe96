// The serial configuration exports.
#include <windows.h>

#include <cstring>

#include "link/port_name.h"
#include "portconfig/serial_settings.h"
#include "posio/portconfig.h"
#include "util/last_error.h"

namespace {

// "\\.\" and the name must fit the 32-character device path.
constexpr std::size_t kComNameMax = 27;
constexpr std::size_t kComPathChars = 32;
static_assert(4 + kComNameMax + 1 == kComPathChars, "prefix, name and terminator fill the path");
static_assert(sizeof(COMMCONFIG) == 52, "COMMCONFIG size");

// The share mode of 0 makes the open exclusive: it fails while another handle to the port exists.
HANDLE open_port(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

int close_with(HANDLE port, int result) {
    CloseHandle(port);
    return result;
}

}  // namespace

POSIO_FN(int) configCOM(const wchar_t* portName, unsigned int defaultBaud, HWND* owner,
                        DCB** prefs, int showDialog) {
    // Without the host's pointer there is nowhere to start from or to keep
    // the result: refused before the port is touched.
    if (prefs == nullptr) return posio::fail(RC_COM_NO_SETTING, "prefs is NULL");
    wchar_t name[kComNameMax + 1];
    if (!posio::copy_port_name(portName, name, kComNameMax))
        return posio::fail(RC_COM_OPEN, "the port name is NULL or too long");
    wchar_t path[kComPathChars];
    posio::device_namespace_path(name, path, kComPathChars);

    HANDLE port = open_port(path);
    if (port == INVALID_HANDLE_VALUE) return posio::fail_named(RC_COM_OPEN, "CreateFileW on ", path, GetLastError());

    COMMCONFIG cc;
    std::memset(&cc, 0, sizeof cc);
    cc.dwSize = sizeof cc;
    cc.wVersion = 0x100;
    if (*prefs != nullptr) {
        std::memcpy(&cc.dcb, *prefs, sizeof cc.dcb);
    } else {
        cc.dcb.DCBlength = sizeof cc.dcb;
        if (!GetCommState(port, &cc.dcb))
            return close_with(port, posio::fail(RC_COM_GET_SETTING, "GetCommState", GetLastError()));
        posio::adjust_port_settings(&cc.dcb, defaultBaud);
    }

    if (showDialog && !CommConfigDialogW(name, owner ? *owner : nullptr, &cc))
        return close_with(port, RC_OK);

    if (!SetCommState(port, &cc.dcb)) return close_with(port, posio::fail(RC_COM_SETTING, "SetCommState", GetLastError()));

    if (*prefs == nullptr) {
        // From the global allocator, so that a host that wants to can give
        // the block back with FreeSplMem.
        *prefs = static_cast<DCB*>(AllocSplMem(sizeof(DCB)));
        if (*prefs == nullptr) return close_with(port, RC_OK);
    }
    std::memcpy(*prefs, &cc.dcb, sizeof(DCB));
    return close_with(port, RC_OK);
}

// Its result is always 0: a NULL dcb, which nothing can be applied to, is
// told by the record alone.
POSIO_FN(int) setDCB(DCB* dcb, const wchar_t* settings) {
    if (dcb == nullptr) return posio::failed(0, "dcb is NULL");
    posio::apply_settings_text(dcb, settings);
    return 0;
}

POSIO_FN(int) initializePort(ComPortRecord* record) {
    if (record == nullptr) return posio::failed(0, "record is NULL");
    if (record->portName == nullptr) {
        record->handle = INVALID_HANDLE_VALUE;
        return posio::failed(0, "record->portName is NULL");
    }
    record->handle = CreateFileW(record->portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record->handle == INVALID_HANDLE_VALUE)
        return posio::fail_named(POSIO_ERROR_NO_CODE, "CreateFileW on ", record->portName, GetLastError()), 0;
    return static_cast<int>(reinterpret_cast<INT_PTR>(record->handle));
}

// The result of a failure is the system's error code, and so is the record's.
POSIO_FN(int) setUserPrefs(ComPortRecord* record) {
    if (record == nullptr) return posio::fail(ERROR_INVALID_PARAMETER, "record is NULL");
    if (SetCommState(record->handle, &record->dcb)) return 1;
    const DWORD error = GetLastError();
    return posio::fail(static_cast<int>(error), "SetCommState", error);
}

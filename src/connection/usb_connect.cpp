// The USB connect calls: the path given, the first supported printer, or the
// first device with given IDs, probed once as USBDevice opens it.
#include <windows.h>

#include "connection/handle.h"
#include "connection/state.h"
#include "connection/usb_device.h"
#include "link/port_name.h"
#include "posio/discovery.h"
#include "util/widths.h"
#include "util/last_error.h"

namespace {

constexpr size_t kPathChars = posio::kNameWidth;
static_assert(POSIO_PATH_CHARS == posio::kNameWidth, "the public path width is the library's");

int probe_and_record(const wchar_t* path) {
    if (path[0] == L'\0') return posio::fail(RC_USB_OPEN);  // the search's step, or none
    HANDLE h = posio::open_usb_path(path);
    if (!posio::handle_is_open(h)) return posio::fail_named(RC_USB_OPEN, "CreateFileW on ", path, GetLastError());
    CloseHandle(h);
    posio::StateLock lock;
    posio::record_state(&g_configState, PORT_USB, path, nullptr);
    return RC_OK;
}

// Clears the recorded connection before the search and probe, so that no
// transfer uses it while it is being replaced.
void clear_connection() {
    posio::StateLock lock;
    posio::clear_state(&g_configState);
}

}  // namespace

POSIO_FN(int) VARO_UsbConnect(const char* devicePath) {
    wchar_t path[kPathChars] = {};
    posio::ConnectLock turn;
    clear_connection();
    if (devicePath && devicePath[0] != '\0') {
        posio::widen(devicePath, path, kPathChars);
    } else {
        getVorqalUSBPrinter(path);  // leaves path empty when there is none
    }
    return probe_and_record(path);
}

POSIO_FN(int) VQ_UsbConnect(const char* devicePath) { return VARO_UsbConnect(devicePath); }

POSIO_FN(int) VARO_UsbConnectWithPidVid(int pid, int vid) {
    wchar_t path[kPathChars] = {};
    posio::ConnectLock turn;
    clear_connection();
    getUSBPrinterByPidVid(path, pid, vid);
    return probe_and_record(path);
}

// The USB searches: one walk over the present interfaces of a device
// interface class, and the path tests of usb_ids.
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "discovery/host_list.h"
#include "discovery/port_rules.h"
#include "discovery/usb_ids.h"
#include "discovery/win_helpers.h"
#include "posio/discovery.h"
#include "util/system_dll.h"
#include "util/last_error.h"

namespace {

constexpr GUID kUsbPrintInterface = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
constexpr GUID kUsbDeviceInterface = {
    0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

// The device-setup interface checks cbSize against the size it was built
// with: packed records in a 32-bit process (the detail record is the size
// field and one wide character), 8-byte aligned ones in a 64-bit process.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == POSIO_X86_X64(6, 8), "detail record");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == POSIO_X86_X64(28, 32), "interface record");
static_assert(sizeof(SP_DEVINFO_DATA) == POSIO_X86_X64(28, 32), "device record");
constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);

enum class WalkEnd { Complete, Stopped, Failed };

// Visits the device path of every present interface of cls in index order
// until visit returns true. Failed: the set is unavailable, or a size query
// failed for another reason than the buffer; the search then gives 0.
template <class Visit>
WalkEnd walk_interfaces(const GUID& cls, Visit visit) {
    if (!posio::system_dll_ready(posio::SystemDll::DeviceSetup))
        return posio::fail_step("load setupapi.dll", GetLastError()), WalkEnd::Failed;
    // A stale error from before the call must not count as the call's.
    SetLastError(ERROR_SUCCESS);
    HDEVINFO set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    const DWORD setError = GetLastError();
    if (set == INVALID_HANDLE_VALUE) return posio::fail_step("SetupDiGetClassDevsW", setError), WalkEnd::Failed;
    if (setError == ERROR_INVALID_PARAMETER || setError == ERROR_INVALID_FLAGS) {
        SetupDiDestroyDeviceInfoList(set);
        return posio::fail_step("SetupDiGetClassDevsW", setError), WalkEnd::Failed;
    }
    WalkEnd end = WalkEnd::Complete;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface = {};
        iface.cbSize = sizeof iface;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &cls, index, &iface)) break;
        DWORD required = 0;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            posio::fail_step("SetupDiGetDeviceInterfaceDetailW", GetLastError());
            end = WalkEnd::Failed;
            break;
        }
        if (required <= kPathOffset) continue;
        // One spare wide character keeps the path terminated whatever the
        // system wrote.
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(
            std::calloc(1, required + sizeof(wchar_t)));
        if (!detail) continue;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA dev = {};
        dev.cbSize = sizeof dev;
        // After a failure the path stays empty and matches nothing.
        SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, &required, &dev);
        const wchar_t* path = detail->DevicePath;
        bool stop = false;
        if (std::wcslen(path) < posio::kPathBufferChars) stop = visit(path);
        std::free(detail);
        if (stop) {
            end = WalkEnd::Stopped;
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return end;
}

}  // namespace

POSIO_FN(int) isVorqalUsbDev(const wchar_t* devicePath) { return posio::path_matches_table(devicePath); }

POSIO_FN(int) getVorqalUSBPrinter(wchar_t* devicePath) {
    if (!devicePath) return 0;
    int found = 0;
    const WalkEnd end = walk_interfaces(kUsbPrintInterface, [&](const wchar_t* path) {
        if (!posio::path_matches_table(path)) return false;
        posio::copy_bounded(devicePath, posio::kPathBufferChars, path);
        found = 1;
        return true;
    });
    if (end == WalkEnd::Complete) posio::fail_step("no supported USB printer is present", 0);
    return found;
}

POSIO_FN(int) getAllVorqalUSBPrinter(wchar_t* pathList) {
    if (!pathList) return 0;
    posio::WidePathList list(pathList, posio::kUsbPathListChars);
    const WalkEnd end = walk_interfaces(kUsbDeviceInterface, [&](const wchar_t* path) {
        if (!posio::path_matches_table(path)) return false;
        return !list.add(path, std::wcslen(path));  // a full list ends the walk
    });
    if (end == WalkEnd::Complete && list.count() == 0) posio::fail_step("no supported USB printer is present", 0);
    return end == WalkEnd::Failed ? 0 : list.count();
}

POSIO_FN(int) getUSBPrinterByPidVid(wchar_t* devicePath, int pid, int vid) {
    if (!devicePath) return 0;
    wchar_t pidString[posio::kUsbIdChars] = {};
    wchar_t vidString[posio::kUsbIdChars] = {};
    posio::format_usb_id(L"PID_", static_cast<unsigned int>(pid), pidString);
    posio::format_usb_id(L"VID_", static_cast<unsigned int>(vid), vidString);
    int found = 0;
    const WalkEnd end = walk_interfaces(kUsbDeviceInterface, [&](const wchar_t* path) {
        if (!posio::path_has_ids(path, pidString, vidString)) return false;
        posio::copy_bounded(devicePath, posio::kPathBufferChars, path);
        found = 1;
        return true;
    });
    if (end == WalkEnd::Complete) posio::fail_stepf(0, "no USB device with VID_%04X&PID_%04X", vid & 0xFFFF, pid & 0xFFFF);
    return found;
}

POSIO_FN(int) getUsbPrinters(char* list, int* count) {
    if (!list || !count) return posio::fail(RC_USB_LIST, "list or count is NULL");
    static_assert(posio::kUsbPathListChars == POSIO_USB_PATH_LIST_CHARS, "header and code agree");
    static_assert(posio::kHostListBytes == POSIO_HOST_LIST_BYTES, "header and code agree");
    wchar_t* paths = static_cast<wchar_t*>(std::calloc(posio::kUsbPathListChars, sizeof(wchar_t)));
    if (!paths) return posio::fail(RC_USB_LIST, "out of memory");
    const int n = getAllVorqalUSBPrinter(paths);
    if (n == 0) {
        std::free(paths);
        return posio::fail(RC_USB_LIST);
    }
    // Walked by the wide offsets: the two lists share offsets only while
    // every path is ASCII.
    posio::HostList hosts(list, posio::kHostListBytes);
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const wchar_t* path = paths + at;
        at += std::wcslen(path) + 1;
        if (!posio::add_host_name(hosts, path)) break;
    }
    std::free(paths);
    *count = hosts.count();
    return RC_OK;
}

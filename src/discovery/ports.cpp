// Serial and parallel ports: the COM-port interfaces, the serial-port
// registry key and the spooler's port list.
#include <windows.h>
#include <setupapi.h>
#include <winspool.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "discovery/host_list.h"
#include "discovery/port_rules.h"
#include "discovery/seams.h"
#include "discovery/win_helpers.h"
#include "posio/discovery.h"
#include "posio/util.h"
#include "util/alloc.h"
#include "util/system_dll.h"
#include "util/last_error.h"

namespace {

constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// Room for a path of 259 characters and its terminator, the width of
// szDevicePath.
constexpr DWORD kDetailBytes =
    offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + posio::kSerInfoChars * sizeof(wchar_t);

// A device property of up to 512 bytes; the spare character keeps a value
// without terminator terminated.
constexpr DWORD kPropertyBytes = 512;
struct Property {
    wchar_t text[kPropertyBytes / sizeof(wchar_t) + 1] = {};
};

bool read_property(HDEVINFO set, SP_DEVINFO_DATA* dev, DWORD which, Property* out) {
    return SetupDiGetDeviceRegistryPropertyW(set, dev, which, nullptr,
                                             reinterpret_cast<BYTE*>(out->text), kPropertyBytes,
                                             nullptr) != FALSE;
}

// The zero fill is relied on: pNext starts null and the text fields start terminated.
// ReleaseSSerInfo frees the records with std::free, so the two must be changed together.
SSerInfo* new_record() { return static_cast<SSerInfo*>(std::calloc(1, sizeof(SSerInfo))); }

// Singly linked list under construction. The tail pointer lets records be appended in discovery
// order without walking the list. It has no destructor, so head must be either handed to the
// caller or passed to ReleaseSSerInfo.
struct Chain {
    SSerInfo* head = nullptr;
    SSerInfo* tail = nullptr;
    void append(SSerInfo* r) {
        if (tail)
            tail->pNext = r;
        else
            head = r;
        tail = r;
    }
};

}  // namespace

POSIO_FN(int) EnumPortsWdm(SSerInfo** serInfoList) {
    if (!serInfoList) return posio::failed(0, "serInfoList is NULL");
    if (!posio::system_dll_ready(posio::SystemDll::DeviceSetup))
        return posio::failed(0, "load setupapi.dll", GetLastError());
    HDEVINFO set =
        SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return posio::failed(0, "SetupDiGetClassDevsW", GetLastError());
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, kDetailBytes));
    if (!detail) {
        SetupDiDestroyDeviceInfoList(set);
        return posio::failed(0, "out of memory");
    }
    Chain list;
    bool failed = false;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface = {};
        iface.cbSize = sizeof iface;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kComPortInterface, index, &iface)) {
            failed = GetLastError() != ERROR_NO_MORE_ITEMS;
            if (failed) posio::fail_step("SetupDiEnumDeviceInterfaces", GetLastError());
            break;
        }
        std::memset(detail, 0, kDetailBytes);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA dev = {};
        dev.cbSize = sizeof dev;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, kDetailBytes, nullptr, &dev)) {
            // A path too long for szDevicePath drops that port only; any
            // other failure is the device-setup interface failing.
            if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
            posio::fail_step("SetupDiGetDeviceInterfaceDetailW", GetLastError());
            failed = true;
            break;
        }
        Property friendly, desc, enumerator;
        const bool haveFriendly = read_property(set, &dev, SPDRP_FRIENDLYNAME, &friendly);
        const bool haveDesc = haveFriendly && read_property(set, &dev, SPDRP_DEVICEDESC, &desc);
        // The enumerator name is property 0x16; it alone can begin with USB.
        const bool haveEnumerator = posio::discovery_seams().enumeratorName(
            set, &dev, reinterpret_cast<BYTE*>(enumerator.text), kPropertyBytes);
        if (!haveFriendly || !haveDesc) continue;
        wchar_t portName[posio::kSerInfoChars];
        // A friendly name without "COM" names no port a host could open.
        if (!posio::port_name_from_friendly_name(friendly.text, portName)) continue;
        SSerInfo* r = new_record();
        if (!r) continue;
        posio::copy_bounded(r->szDevicePath, posio::kSerInfoChars, detail->DevicePath);
        posio::copy_bounded(r->szPortName, posio::kSerInfoChars, portName);
        posio::copy_bounded(r->szFriendlyName, posio::kSerInfoChars, friendly.text);
        posio::copy_bounded(r->szDeviceDesc, posio::kSerInfoChars, desc.text);
        r->bUsb = haveEnumerator && std::wcsncmp(enumerator.text, L"USB", 3) == 0 ? 1 : 0;
        list.append(r);
    }
    std::free(detail);
    SetupDiDestroyDeviceInfoList(set);
    if (failed) {
        ReleaseSSerInfo(list.head);
        return 0;  // the step above is recorded
    }
    *serInfoList = list.head;
    return 1;
}

POSIO_FN(int) EnumSerialsFromReg(SSerInfo** serInfoList) {
    if (!serInfoList) return posio::failed(0, "serInfoList is NULL");
    HKEY key = nullptr;
    const LONG opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        *serInfoList = nullptr;
        return posio::failed(0, "RegCreateKeyExW on HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", opened);
    }
    Chain list;
    wchar_t name[posio::kNameWidth];
    // kNameWidth characters of data are offered; the spare character
    // terminates data that the registry stored without a terminator.
    wchar_t data[posio::kNameWidth + 1];
    LONG rc = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = posio::kNameWidth;
        DWORD dataBytes = posio::kNameWidth * sizeof(wchar_t);
        std::memset(data, 0, sizeof data);
        rc = RegEnumValueW(key, index, name, &nameChars, nullptr, nullptr,
                           reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc != ERROR_SUCCESS) break;
        if (!std::wcsstr(data, L"COM")) continue;
        const std::size_t len = std::wcslen(data);
        if (len + 1 >= posio::kSerInfoChars) continue;  // no room for the colon
        SSerInfo* r = new_record();
        if (!r) continue;
        std::wmemcpy(r->szPortName, data, len);
        r->szPortName[len] = L':';
        list.append(r);
    }
    RegCloseKey(key);
    *serInfoList = list.head;
    return rc == ERROR_NO_MORE_ITEMS ? 1 : posio::failed(0, "RegEnumValueW", rc);
}

// Takes a null list as an empty one. The link is read before its record is freed.
POSIO_FN(void) ReleaseSSerInfo(SSerInfo* serInfoList) {
    while (serInfoList) {
        SSerInfo* next = serInfoList->pNext;
        std::free(serInfoList);
        serInfoList = next;
    }
}

POSIO_FN(int) isCOM(const wchar_t* portStr) { return posio::has_port_prefix_and_colon(portStr, L"COM"); }

POSIO_FN(int) isLPT(const wchar_t* portStr) { return posio::has_port_prefix_and_colon(portStr, L"LPT"); }

POSIO_FN(int) isPhysicalCOM(const wchar_t* portStr, const SSerInfo* serInfoList) {
    if (!isCOM(portStr)) return 0;
    // Without a list there is nothing to compare with, so the name rule of isCOM decides alone.
    if (!serInfoList) return 1;
    for (const SSerInfo* r = serInfoList; r; r = r->pNext)
        if (std::wcsstr(portStr, r->szPortName)) return 1;
    return 0;
}

POSIO_FN(PORT_INFO_2W*) enumPrinterPorts(DWORD* portCount) {
    DWORD unused = 0;
    if (!portCount) portCount = &unused;
    *portCount = 0;
    if (!posio::system_dll_ready(posio::SystemDll::Spooler))
        return posio::failed(nullptr, "load winspool.drv", GetLastError());
    DWORD needed = 0, returned = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
    DWORD error = needed == 0 ? GetLastError() : 0;
    // A port added between the two calls makes the second one ask for more;
    // a few rounds settle it.
    for (int round = 0; round < 3 && needed != 0; ++round) {
        auto* block = posio::util::alloc_array<unsigned char>(needed);
        if (!block) return posio::failed(nullptr, "out of memory");
        returned = 0;
        if (EnumPortsW(nullptr, 2, block, needed, &needed, &returned)) {
            if (returned == 0) {
                posio::util::release_array(block);
                break;
            }
            *portCount = returned;
            return reinterpret_cast<PORT_INFO_2W*>(block);
        }
        error = GetLastError();
        posio::util::release_array(block);
        if (error != ERROR_INSUFFICIENT_BUFFER) break;
    }
    *portCount = 0;
    return posio::failed(nullptr, "EnumPortsW", error);
}

POSIO_FN(int) getSerialPorts(char* list, int* count) {
    if (!list || !count) return posio::fail(RC_COM_LIST, "list or count is NULL");
    DWORD portCount = 0;
    PORT_INFO_2W* ports = enumPrinterPorts(&portCount);
    if (!ports) return posio::fail(RC_COM_LIST);
    ReleasePointer(ports);

    SSerInfo* head = nullptr;
    {
        const posio::KeepLastError tolerated;
        EnumPortsWdm(&head);  // on failure the list stays empty
    }
    posio::HostList hosts(list, posio::kHostListBytes);
    for (const SSerInfo* r = head; r; r = r->pNext) {
        wchar_t name[posio::kSerInfoChars + 1];
        std::size_t n = posio::copy_bounded(name, posio::kSerInfoChars, r->szPortName);
        if (n == 0) continue;
        if (name[n - 1] != L':') {
            name[n] = L':';
            name[n + 1] = L'\0';
        }
        if (!posio::add_host_name(hosts, name)) break;
    }
    ReleaseSSerInfo(head);
    *count = hosts.count();
    return RC_OK;
}

POSIO_FN(int) getParallelPorts(char* list, int* count) {
    if (!list || !count) return posio::fail(RC_LPT_LIST, "list or count is NULL");
    DWORD portCount = 0;
    PORT_INFO_2W* ports = enumPrinterPorts(&portCount);
    if (!ports) return posio::fail(RC_LPT_LIST);
    posio::HostList hosts(list, posio::kHostListBytes);
    for (DWORD i = 0; i < portCount; ++i) {
        if (isLPT(ports[i].pPortName) != 1) continue;
        if (!posio::add_host_name(hosts, ports[i].pPortName)) break;
    }
    ReleasePointer(ports);
    *count = hosts.count();
    return RC_OK;
}

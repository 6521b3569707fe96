#include "fake_devices.h"

#include <cwctype>
#include <vector>

namespace fixtures {

const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
const GUID kUsbDeviceInterface = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
const GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

namespace {
// The setup class the devices are filed under; any class serves the walk.
const GUID kDeviceClass = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

std::wstring guid_text(const GUID& g) {
    wchar_t buf[64];
    wsprintfW(buf, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
              g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
              g.Data4[7]);
    return buf;
}

void set_property(HDEVINFO set, SP_DEVINFO_DATA* dev, DWORD which, const wchar_t* text) {
    if (!text) return;
    SetupDiSetDeviceRegistryPropertyW(set, dev, which, reinterpret_cast<const BYTE*>(text),
                                      static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

// Every tag of unique_tag() begins so; no device of the system's has it.
const wchar_t kMark[] = L"POSIO";

std::wstring upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// A name made by a test program other than this one.
bool someone_elses(const std::wstring& name) {
    const std::wstring n = upper(name);
    return n.find(kMark) != std::wstring::npos && n.find(upper(unique_tag())) == std::wstring::npos;
}

// A program that registered devices and was killed, or crashed, before
// removing them left them in the prefix, where every later walk finds
// them. Programs that register devices never run at the same time (their
// ctest lock), so each device or interface key with another program's
// tag is such a leftover: the first FakeInterface of a program removes
// them all.
void remove_leftovers() {
    static bool done = false;
    if (done) return;
    done = true;
    HDEVINFO all = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (all != INVALID_HANDLE_VALUE) {
        std::vector<SP_DEVINFO_DATA> stale;
        SP_DEVINFO_DATA dev = {};
        dev.cbSize = sizeof dev;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(all, i, &dev); ++i) {
            wchar_t id[512];
            if (SetupDiGetDeviceInstanceIdW(all, &dev, id, 512, nullptr) && someone_elses(id)) stale.push_back(dev);
        }
        for (SP_DEVINFO_DATA& d : stale) SetupDiRemoveDevice(all, &d);
        SetupDiDestroyDeviceInfoList(all);
    }
    for (const GUID* g : {&kUsbPrintInterface, &kUsbDeviceInterface, &kComPortInterface}) {
        const std::wstring path = L"System\\CurrentControlSet\\Control\\DeviceClasses\\" + guid_text(*g);
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
        std::vector<std::wstring> stale;
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD len = 512;
            if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            if (someone_elses(name)) stale.push_back(name);
        }
        for (const std::wstring& n : stale) RegDeleteTreeW(key, n.c_str());
        RegCloseKey(key);
    }
}
}  // namespace

FakeInterface::FakeInterface(const GUID& iface, const std::wstring& instance, const wchar_t* friendly,
                             const wchar_t* desc)
    : guid_(iface) {
    remove_leftovers();
    set_ = SetupDiCreateDeviceInfoList(&kDeviceClass, nullptr);
    if (set_ == INVALID_HANDLE_VALUE) return;
    dev_.cbSize = sizeof dev_;
    if (!SetupDiCreateDeviceInfoW(set_, instance.c_str(), &kDeviceClass, nullptr, nullptr, 0, &dev_) ||
        !SetupDiRegisterDeviceInfo(set_, &dev_, 0, nullptr, nullptr, nullptr))
        return;
    set_property(set_, &dev_, SPDRP_FRIENDLYNAME, friendly);
    set_property(set_, &dev_, SPDRP_DEVICEDESC, desc);
    iface_.cbSize = sizeof iface_;
    if (!SetupDiCreateDeviceInterfaceW(set_, &dev_, &guid_, nullptr, 0, &iface_)) return;
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set_, &iface_, nullptr, 0, &required, nullptr);
    std::vector<char> buf(required + 2);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set_, &iface_, detail, required, nullptr, nullptr)) return;
    const std::wstring path = detail->DevicePath;
    // Present only while "Linked" is 1 under the interface's Control key.
    linkKey_ = L"System\\CurrentControlSet\\Control\\DeviceClasses\\" + guid_text(guid_) + L"\\##?#" +
               path.substr(4);
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (linkKey_ + L"\\#\\Control").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD one = 1;
    RegSetValueExW(key, L"Linked", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    path_ = path;
}

FakeInterface::~FakeInterface() {
    if (set_ == INVALID_HANDLE_VALUE) return;
    if (iface_.cbSize) SetupDiRemoveDeviceInterface(set_, &iface_);
    SetupDiRemoveDevice(set_, &dev_);
    SetupDiDestroyDeviceInfoList(set_);
    if (!linkKey_.empty()) RegDeleteTreeW(HKEY_LOCAL_MACHINE, linkKey_.c_str());
}

std::string FakeInterface::narrow_path() const {
    std::string s;
    for (wchar_t c : path_) s += static_cast<char>(c);
    return s;
}

std::wstring unique_tag() {
    wchar_t buf[32];
    // Ended by "_", so that no program's tag holds another's.
    wsprintfW(buf, L"%ls%lu_", kMark, GetCurrentProcessId());
    return buf;
}

}  // namespace fixtures

// Device interfaces of the test's own, registered in the Wine prefix with
// the real SetupDi calls and made present, so that the library's own walk
// finds them; each one is removed again when its object goes.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <string>

namespace fixtures {

extern const GUID kUsbPrintInterface;
extern const GUID kUsbDeviceInterface;
extern const GUID kComPortInterface;

class FakeInterface {
public:
    // instance: a device instance ID such as USB\VID_2D84&PID_5801\SER1.
    // friendly, desc: the device's properties, or nullptr for none.
    FakeInterface(const GUID& iface, const std::wstring& instance, const wchar_t* friendly = nullptr,
                  const wchar_t* desc = nullptr);
    ~FakeInterface();
    FakeInterface(const FakeInterface&) = delete;
    FakeInterface& operator=(const FakeInterface&) = delete;

    bool ok() const { return !path_.empty(); }
    // The device path the system gives the interface.
    const std::wstring& path() const { return path_; }
    std::string narrow_path() const;

private:
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA dev_ = {};
    SP_DEVICE_INTERFACE_DATA iface_ = {};
    GUID guid_;
    std::wstring path_;
    std::wstring linkKey_;
};

// A unique part for instance IDs, so that runs and programs never meet;
// it also marks what a program that was cut short left behind.
std::wstring unique_tag();

}  // namespace fixtures

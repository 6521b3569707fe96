// getOsName over a chosen version source, so that white-box tests can run
// the export's own code with versions that the running system is not.
#pragma once

#include <windows.h>

#include "util/system_rules.h"

namespace posio {
namespace util {

// The running system's answers: GetVersionExW with the native architecture,
// RtlGetNtVersionNumbers from ntdll, GetSystemMetrics(SM_SERVERR2).
class PlatformVersionSource : public OsVersionSource {
public:
    bool read(OsVersionRecord* out) override;
    std::uint32_t true_major() override;
    int server_r2() override;
};

// What getOsName does, with the version taken from src.
int get_os_name(wchar_t* name, OsVersionSource& src);

}  // namespace util
}  // namespace posio

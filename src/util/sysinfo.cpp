// The system-information exports. The choices sit in system_rules.cpp; this
// file asks the platform.
#include <windows.h>

#include "posio/util.h"
#include "util/last_error.h"
#include "util/sysinfo.h"
#include "util/system_dll.h"
#include "util/text_rules.h"

namespace {

// A function looked up at run time, as a typed pointer. The detour through
// void* keeps the cast away from -Wcast-function-type, which FARPROC's empty
// parameter list would trip.
template <class Fn>
Fn lookup(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

namespace posio {
namespace util {

bool PlatformVersionSource::read(OsVersionRecord* out) {
    SYSTEM_INFO si = {};
    SafeGetNativeSystemInfo(&si);
    OSVERSIONINFOEXW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&vi))) return false;
    out->major = vi.dwMajorVersion;
    out->minor = vi.dwMinorVersion;
    out->platform_id = vi.dwPlatformId;
    out->product_type = vi.wProductType;
    out->processor_architecture = si.wProcessorArchitecture;
    return true;
}

std::uint32_t PlatformVersionSource::true_major() {
    using GetNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    DWORD major = 0, minor = 0, build = 0;
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll) return 0;
    if (auto fn = lookup<GetNumbers>(ntdll, "RtlGetNtVersionNumbers")) fn(&major, &minor, &build);
    FreeLibrary(ntdll);
    return major;
}

int PlatformVersionSource::server_r2() {
    return system_dll_ready(SystemDll::Windows) ? GetSystemMetrics(SM_SERVERR2) : 0;
}

int get_os_name(wchar_t* name, OsVersionSource& src) {
    if (!name) return 0;
    OsVersionRecord rec = {};
    if (!src.read(&rec)) return 0;
    const char* text = os_name_for(rec, src);
    if (!text) return 1;
    // Every name is ASCII and far shorter than the buffer; the bound holds
    // anyway.
    std::size_t i = 0;
    for (; text[i] && i + 1 < kTextChars; ++i) name[i] = static_cast<wchar_t>(text[i]);
    name[i] = 0;
    return 1;
}

}  // namespace util
}  // namespace posio

POSIO_FN(int) getOsName(wchar_t* name) {
    posio::util::PlatformVersionSource platform;
    const int named = posio::util::get_os_name(name, platform);
    return named ? named : posio::failed(0, name ? "GetVersionExW" : "name is NULL");
}

POSIO_FN(void) SafeGetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    using GetInfo = void(WINAPI*)(SYSTEM_INFO*);
    // Looked up rather than linked: systems before XP lack it, and a 32-bit
    // process must see the native architecture, which GetSystemInfo hides.
    if (auto fn = lookup<GetInfo>(GetModuleHandleW(L"kernel32"), "GetNativeSystemInfo"))
        fn(info);
    else
        GetSystemInfo(info);
}

POSIO_FN(int) GetSystemBits(void) {
    SYSTEM_INFO si = {};
    SafeGetNativeSystemInfo(&si);
    return posio::util::bits_for_architecture(si.wProcessorArchitecture);
}

POSIO_FN(const wchar_t*) getEnvironment(int is64) {
    return is64 ? L"Windows x64" : L"Windows NT x86";
}

POSIO_FN(int) isChineseOs(void) {
    return posio::util::is_prc_language(GetSystemDefaultLangID()) ? 1 : 0;
}

POSIO_FN(int) _SetPrivilege(HANDLE token, const wchar_t* privilege, int enable) {
    if (!privilege) return posio::failed(0, "privilege is NULL");
    LUID luid;
    if (!LookupPrivilegeValueW(nullptr, privilege, &luid))
        return posio::failed(0, "LookupPrivilegeValueW", GetLastError());
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Luid = luid;
    // Switching off removes the privilege from the token for good, as the
    // interface promises; plain disabling would be attributes 0.
    tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : SE_PRIVILEGE_REMOVED;
    if (!AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr))
        return posio::failed(0, "AdjustTokenPrivileges", GetLastError());
    return 1;
}

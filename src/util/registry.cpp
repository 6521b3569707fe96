// Registry strings under HKEY_LOCAL_MACHINE. The key lives within one call.
#include <windows.h>

#include <cstring>

#include "posio/util.h"
#include "util/alloc.h"
#include "util/last_error.h"
#include "util/text_rules.h"

namespace {

// Read and write, as the interface has always asked; so a key the caller
// may only read does not open.
const REGSAM kAccess = KEY_READ | KEY_WRITE;
static_assert(kAccess == 0x2001F, "access of the registry helpers");

const DWORD kValueBytes = posio::util::kTextChars * sizeof(wchar_t);

// NULL when the key does not open, with its step recorded.
HKEY open_key(const wchar_t* subKey) {
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, kAccess, &key);
    if (rc == ERROR_SUCCESS) return key;
    posio::fail_named(POSIO_ERROR_NO_CODE, "RegOpenKeyExW on HKLM\\", subKey, static_cast<unsigned long>(rc));
    return nullptr;
}

// A value longer than the buffer: the platform leaves the buffer undefined
// then, so read it whole and hand over its head, terminated.
void query_long_value(HKEY key, const wchar_t* valueName, wchar_t* value, DWORD needed) {
    value[0] = 0;
    for (int tries = 0; tries < 4; ++tries) {
        wchar_t* whole = posio::util::alloc_array<wchar_t>(needed / sizeof(wchar_t) + 2);
        if (!whole) return;
        DWORD type = 0, size = needed;
        LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(whole), &size);
        if (rc == ERROR_SUCCESS) {
            DWORD take = size < kValueBytes ? size : kValueBytes;
            std::memcpy(value, whole, take);
            posio::util::terminate_delivered(value, posio::util::kTextChars, take);
        }
        posio::util::release_array(whole);
        if (rc != ERROR_MORE_DATA) return;
        needed = size;  // grew in between; try again with the new size
    }
}

}  // namespace

POSIO_FN(int) getRegStr(const wchar_t* subKey, const wchar_t* valueName, wchar_t* value) {
    if (!subKey || !value) return posio::failed(0, "subKey or value is NULL");
    HKEY key = open_key(subKey);
    if (!key) return 0;
    DWORD type = 0, size = kValueBytes;
    LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (rc == ERROR_SUCCESS) {
        // An empty string value, and a value stored without its terminator,
        // still leave the caller a terminated string: the parallel-port code
        // reads the buffer as a number text.
        posio::util::terminate_delivered(value, posio::util::kTextChars, size);
    } else if (rc == ERROR_MORE_DATA) {
        query_long_value(key, valueName, value, size);
    }
    RegCloseKey(key);
    return 1;
}

POSIO_FN(int) setRegStr(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* value) {
    if (!subKey) return posio::failed(0, "subKey is NULL");
    HKEY key = open_key(subKey);
    if (!key) return 0;
    if (value) {
        DWORD bytes = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t));
        RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
    }
    RegCloseKey(key);
    return 1;
}

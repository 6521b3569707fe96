/*
 * Converts wide host names to code page 936 in a fixed stack buffer and appends them to a host
 * list.
 */
#include "discovery/win_helpers.h"

#include <cstring>

#include "posio/util.h"

namespace posio {

bool to_cp936(const wchar_t* name, char (&out)[kConvertedNameBytes]) {
    out[0] = '\0';
    if (!name || !*name) return false;
    const int need = WideCharToMultiByte(936, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0 || static_cast<std::size_t>(need) > kConvertedNameBytes) return false;
    wchar2cp936(name, out);
    out[kConvertedNameBytes - 1] = '\0';
    return true;
}

bool add_host_name(HostList& list, const wchar_t* name) {
    char converted[kConvertedNameBytes];
    // A name that cannot be converted is skipped, so true can come back with nothing added.
    if (!to_cp936(name, converted)) return !list.full();
    return list.add(converted, std::strlen(converted));
}

}  // namespace posio

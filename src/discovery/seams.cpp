#include "discovery/seams.h"

#include <winspool.h>

// The enumerator name is property 0x16 (13 would be the location).
static_assert(SPDRP_ENUMERATOR_NAME == 0x16, "enumerator name property");

namespace posio {

namespace {

bool platform_enumerator_name(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf, DWORD bytes) {
    return SetupDiGetDeviceRegistryPropertyW(set, dev, SPDRP_ENUMERATOR_NAME, nullptr, buf, bytes,
                                             nullptr) != FALSE;
}

EnumeratorNameReader g_enumerator_name = platform_enumerator_name;
EnumPrintersFn g_enum_printers = EnumPrintersW;

}  // namespace

EnumeratorNameReader set_enumerator_name_reader(EnumeratorNameReader reader) {
    EnumeratorNameReader old = g_enumerator_name;
    g_enumerator_name = reader ? reader : platform_enumerator_name;
    return old;
}

bool read_enumerator_name(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf, DWORD bytes) {
    return g_enumerator_name(set, dev, buf, bytes);
}

EnumPrintersFn set_enum_printers(EnumPrintersFn fn) {
    EnumPrintersFn old = g_enum_printers;
    g_enum_printers = fn ? fn : EnumPrintersW;
    return old;
}

EnumPrintersFn enum_printers() { return g_enum_printers; }

}  // namespace posio

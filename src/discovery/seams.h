// The two places where discovery reads the platform through a replaceable
// function, because Wine, on which the tests run, cannot show the case:
//  - the enumerator name of a device (SPDRP_ENUMERATOR_NAME), which Wine
//    does not serve, so a USB serial port cannot be told apart there;
//  - the spooler's printer enumeration, since the test machine shares one
//    CUPS daemon and a spooler without printers cannot be made there.
// Each setter returns the function it replaced; nullptr restores the
// platform's own. Not for hosts: only the white-box tests use these.
#pragma once

#include <windows.h>
#include <setupapi.h>

namespace posio {

// Reads the enumerator name of dev into buf (bytes, a wide string). true
// when it was read.
using EnumeratorNameReader = bool (*)(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf,
                                      DWORD bytes);
EnumeratorNameReader set_enumerator_name_reader(EnumeratorNameReader reader);
bool read_enumerator_name(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf, DWORD bytes);

// EnumPrintersW's signature.
using EnumPrintersFn = BOOL(WINAPI*)(DWORD flags, LPWSTR name, DWORD level, LPBYTE buf,
                                     DWORD bytes, LPDWORD needed, LPDWORD returned);
EnumPrintersFn set_enum_printers(EnumPrintersFn fn);
EnumPrintersFn enum_printers();

}  // namespace posio

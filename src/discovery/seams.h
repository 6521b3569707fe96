// The discovery subsystem's seam (see util/seam.h for the rules): the two
// platform reads that Wine, on which the tests run, cannot show:
//  - the enumerator name of a device (SPDRP_ENUMERATOR_NAME), which Wine
//    does not serve, so a USB serial port cannot be told apart there;
//  - the spooler's printer enumeration, since the test machine shares one
//    CUPS daemon and a spooler without printers cannot be made there.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include "util/seam.h"

namespace posio {

// Reads the enumerator name of dev into buf (bytes, a wide string). true
// when it was read.
using EnumeratorNameReader = bool (*)(HDEVINFO set, SP_DEVINFO_DATA* dev, BYTE* buf,
                                      DWORD bytes);
// EnumPrintersW's signature.
using EnumPrintersFn = BOOL(WINAPI*)(DWORD flags, LPWSTR name, DWORD level, LPBYTE buf,
                                     DWORD bytes, LPDWORD needed, LPDWORD returned);

struct DiscoverySeams {
    EnumeratorNameReader enumeratorName;
    EnumPrintersFn enumPrinters;
};

// The record in force (the platform's own functions), made on first use.
DiscoverySeams& discovery_seams();
using DiscoverySeamsOverride = SeamOverride<DiscoverySeams>;

}  // namespace posio

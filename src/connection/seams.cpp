#include "connection/seams.h"

namespace posio {

const SpoolerApi& system_spooler() {
    static const SpoolerApi api = {OpenPrinterW,     StartDocPrinterW, StartPagePrinter,
                                   WritePrinter,     EndPagePrinter,   EndDocPrinter,
                                   ClosePrinter};
    return api;
}

const StatusApi& system_status_api() {
    static const StatusApi api = {GetPrinterW, GetJobW, DeviceIoControl};
    return api;
}

ConnectionSeams& connection_seams() {
    // Made on first use, not at load: nothing of the library runs then.
    static ConnectionSeams seams = {system_spooler(), system_status_api()};
    return seams;
}

}  // namespace posio

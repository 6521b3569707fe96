#include "connection/seams.h"

namespace posio {

const SpoolerApi& system_spooler() {
    static const SpoolerApi api = {OpenPrinterW,     StartDocPrinterW, StartPagePrinter,
                                   WritePrinter,     EndPagePrinter,   EndDocPrinter,
                                   ClosePrinter};
    return api;
}

ConnectionSeams& connection_seams() {
    // Made on first use, not at load: nothing of the library runs then.
    static ConnectionSeams seams = {system_spooler()};
    return seams;
}

}  // namespace posio

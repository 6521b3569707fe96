// Any datagram through the configuration reply parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "netsearch/datagram.h"

using namespace posio::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char buf[kReceiveBytes] = {};
    const std::size_t got = size < kReceiveBytes ? size : kReceiveBytes;
    std::memcpy(buf, data, got);
    const unsigned char sender[4] = {10, 77, 0, 2};
    unsigned char record[kPrinterRecordBytes];
    if (parse_config_reply(buf, got, sender, record)) {
        if (std::strcmp(reinterpret_cast<char*>(record + kRecIp), "10.77.0.2") != 0) std::abort();
        for (std::size_t f : {kRecMask, kRecGateway})
            if (std::memchr(record + f, 0, 16) == nullptr) std::abort();
    }
    return 0;
}

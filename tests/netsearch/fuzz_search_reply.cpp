// Any datagram through the search reply parser: no read or write outside
// the receive buffer and the record, and an accepted record is well formed.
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
    unsigned char record[kSearchRecordBytes];
    if (parse_search_reply(buf, got, record)) {
        for (std::size_t f : {kRecIp, kRecMask, kRecGateway})
            if (std::memchr(record + f, 0, 16) == nullptr) std::abort();
        if (record[kRecPort] != (kRawDataPort & 0xFF) || record[259] != 0) std::abort();
        if (find_tag(buf, got, kSearchTag, kSearchTagLen) < 0) std::abort();
    }
    return 0;
}

// Any datagram through the scan reply parser, against a challenge whose
// length the input's first byte picks (0 means none made yet).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "netsearch/datagram.h"
#include "netsearch/scramble.h"

using namespace posio::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char kChallenge[] = "abcdefghijklmnop";
    char challenge[kChallengeStoreBytes] = {};
    std::memcpy(challenge, kChallenge, data[0] % sizeof kChallenge);
    ++data;
    --size;
    unsigned char buf[kReceiveBytes] = {};
    const std::size_t got = size < kReceiveBytes ? size : kReceiveBytes;
    std::memcpy(buf, data, got);
    const unsigned char sender[4] = {10, 77, 0, 2};
    unsigned char record[kPrinterRecordBytes];
    if (parse_scan_reply(buf, got, challenge, sender, record)) {
        if (challenge[0] == '\0') std::abort();
        if (std::strcmp(reinterpret_cast<char*>(record + kRecIp), "10.77.0.2") != 0) std::abort();
    }
    // The scramblers themselves: a round trip restores every input.
    unsigned char copy[kReceiveBytes + 2];
    std::memcpy(copy, buf, got);
    const int n = static_cast<int>(got);
    if (n >= 1) {
        XorEncryData(copy, n);
        XorDecryData(copy, n);
        if (SimpleEncry(copy, n) != n + 2 || SimpleDecry(copy, n + 2) != n) std::abort();
        if (std::memcmp(copy, buf, got) != 0) std::abort();
    }
    return 0;
}

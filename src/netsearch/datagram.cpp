#include "netsearch/datagram.h"

#include <cstdio>
#include <cstring>

#include "netsearch/scramble.h"

namespace posio {
namespace net {

long find_tag(const unsigned char* buf, std::size_t received, const char* tag, std::size_t tagLen) {
    if (received > kReceiveBytes) received = kReceiveBytes;
    // The reply is taken as text: nothing after its first NUL can hold the tag.
    const void* nul = std::memchr(buf, 0, received);
    const std::size_t text = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - buf)
                                 : received;
    if (tagLen == 0 || text < tagLen) return -1;
    for (std::size_t at = 0; at + tagLen <= text; ++at)
        if (std::memcmp(buf + at, tag, tagLen) == 0) return static_cast<long>(at);
    return -1;
}

void dotted(const unsigned char* o, char* out) {
    std::snprintf(out, 16, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
}

namespace {

// The tag's offset when the reply holds it and all its fields up to `end`
// (offsets from the tag) lie within the receive buffer; -1 otherwise.
long locate(const unsigned char* buf, std::size_t received, const char* tag, std::size_t tagLen,
            std::size_t end) {
    const long at = find_tag(buf, received, tag, tagLen);
    if (at < 0 || static_cast<std::size_t>(at) + end > kReceiveBytes) return -1;
    return at;
}

void fill_common(unsigned char* record, std::size_t recordBytes, const unsigned char* mac,
                 const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway) {
    std::memset(record, 0, recordBytes);
    std::memcpy(record + kRecMac, mac, 6);
    dotted(ip, reinterpret_cast<char*>(record + kRecIp));
    dotted(mask, reinterpret_cast<char*>(record + kRecMask));
    dotted(gateway, reinterpret_cast<char*>(record + kRecGateway));
    const std::uint16_t port = kRawDataPort;
    std::memcpy(record + kRecPort, &port, sizeof port);
}

}  // namespace

bool parse_search_reply(const unsigned char* buf, std::size_t received, unsigned char* record) {
    const long at = locate(buf, received, kSearchTag, kSearchTagLen, kSearchEnd);
    if (at < 0) return false;
    const unsigned char* r = buf + at;
    fill_common(record, kSearchRecordBytes, r + kSearchMac, r + kSearchIp, r + kSearchMask,
                r + kSearchGateway);
    record[kRecTail] = r[kSearchTail];
    return true;
}

bool parse_config_reply(const unsigned char* buf, std::size_t received, const unsigned char* sender,
                        unsigned char* record) {
    const long at = locate(buf, received, kConfigTag, kConfigTagLen, kConfigEnd);
    if (at < 0) return false;
    const unsigned char* r = buf + at;
    fill_common(record, kPrinterRecordBytes, r + kConfigMac, sender, r + kConfigMask,
                r + kConfigGateway);
    return true;
}

bool parse_scan_reply(unsigned char* buf, std::size_t received, const char* challenge,
                      const unsigned char* sender, unsigned char* record) {
    const long at = locate(buf, received, kScanTag, kScanTagLen, kScanChallenge);
    if (at < 0) return false;
    unsigned char* r = buf + at;
    const std::size_t n = r[kScanChallengeLen];
    const std::size_t expected = challenge_length(challenge);
    // Without a stored challenge every reply of length 0 would match: there
    // is nothing to answer yet, so nothing is accepted.
    if (expected == 0 || n != expected) return false;
    if (static_cast<std::size_t>(at) + kScanChallenge + n + 2 > kReceiveBytes) return false;

    // The trailers are not consulted: the echoed challenge alone admits a
    // reply, and printers are not held to their trailers.
    SimpleDecry(r + kScanChallenge, static_cast<int>(n + 2));
    XorDecryData(r + kScanChallenge, static_cast<int>(n));
    if (std::memcmp(r + kScanChallenge, challenge, n) != 0) return false;
    SimpleDecry(r + kScanBlock, static_cast<int>(kScanBlockBytes));

    fill_common(record, kPrinterRecordBytes, r + kScanMac, sender, r + kScanMask, r + kScanGateway);
    return true;
}

}  // namespace net
}  // namespace posio

namespace posio {
namespace net {

bool parse_ipv4(const char* text, unsigned char* octets) {
    if (!text) return false;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        octets[part] = static_cast<unsigned char>(value);
    }
    return *p == '\0';
}

unsigned long ReceivePause::after_failure() {
    if (failures_ < 16) ++failures_;
    if (failures_ == 1) return 0;
    const unsigned long pause = 1ul << (failures_ - 2);
    return pause < kLongestReceivePauseMs ? pause : kLongestReceivePauseMs;
}

}  // namespace net
}  // namespace posio

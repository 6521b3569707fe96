// Replies of printers turned into the records that hosts receive. Pure: no
// Windows headers; the receivers hand in what they received.
//
// Every parser takes the receive buffer as the receivers hold it: exactly
// kReceiveBytes bytes, cleared before the receive, so that bytes beyond a
// short datagram read as zero; `received` is the datagram's length (at most
// kReceiveBytes). A parser returns false for a datagram to drop and then
// leaves `record` unspecified; on true, `record` holds the complete record,
// every byte that no field fills being zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netsearch/protocol.h"

namespace posio {
namespace net {

// The offset of the first occurrence of tag (tagLen bytes) in buf, taking
// buf as text: the search ends at the first NUL byte and never looks past
// `received` bytes. -1 when there is none.
long find_tag(const unsigned char* buf, std::size_t received, const char* tag, std::size_t tagLen);

// Four octets, first octet first, as dotted-decimal text into out (at least
// 16 bytes), terminated.
void dotted(const unsigned char* octets, char* out);

// A search reply into a SearchPrinterParamInfo of kSearchRecordBytes bytes.
bool parse_search_reply(const unsigned char* buf, std::size_t received, unsigned char* record);

// A configuration reply into a PrinterEnetParamInfo of kPrinterRecordBytes
// bytes; `sender` (four octets, first first) becomes its address.
bool parse_config_reply(const unsigned char* buf, std::size_t received, const unsigned char* sender,
                        unsigned char* record);

// A scan reply into a PrinterEnetParamInfo, accepted only when it carries
// the challenge held in `challenge` (kChallengeStoreBytes bytes, the
// challenge then zeros). Unscrambles the reply's fields in buf in place;
// a reply whose length byte does not match is dropped with buf untouched.
bool parse_scan_reply(unsigned char* buf, std::size_t received, const char* challenge,
                      const unsigned char* sender, unsigned char* record);

}  // namespace net
}  // namespace posio

namespace posio {
namespace net {

// Parses dotted-decimal IPv4 text: four decimal numbers of 0 to 255, one to
// three digits each, nothing else. Octets first octet first. Unlike
// inet_addr, a malformed text is refused instead of becoming
// 255.255.255.255, the broadcast address.
bool parse_ipv4(const char* text, unsigned char* octets);

// How long a receiver pauses after a failed receive, so that an error that
// persists (the network gone, a socket the system no longer serves) costs
// a wake-up now and then instead of a busy core. The first failure of a
// run costs nothing; each further one in a row doubles the pause from 1 ms
// up to kLongestReceivePauseMs. A receive that works ends the run.
constexpr unsigned long kLongestReceivePauseMs = 1000;

class ReceivePause {
public:
    // The pause in milliseconds after one more failure in a row.
    unsigned long after_failure();
    void after_success() { failures_ = 0; }

private:
    unsigned failures_ = 0;
};

}  // namespace net
}  // namespace posio

// The scramblers that the library shares with the printers' firmware, and
// the challenge of the verified scan. Pure: no Windows headers. The public
// declarations (with their export decoration) are in posio/netsearch.h.
#pragma once

#include <cstdint>

#include "netsearch/protocol.h"

extern "C" {
int SimpleEncry(unsigned char* data, int length);
int SimpleDecry(unsigned char* data, int length);
int XorEncryData(unsigned char* data, int length);
int XorDecryData(unsigned char* data, int length);
void GenRandString(char* out, int length);
}

// The last challenge made by GenRandString, then zero bytes. Written by the
// host's threads, read by the scan listeners: both go through a lock
// (GenRandString, copy_challenge); tests that run on one thread may set it
// directly.
extern char challengeStore[posio::net::kChallengeStoreBytes];

std::uint32_t simpleCheckSum(const unsigned char* data, int count);
void simpleKeyXor(unsigned char* data, int count);

namespace posio {
namespace net {

// The mask that XorEncryData applies to every byte after a plain first byte c.
std::uint8_t xor_mask_for(std::uint8_t c);

// The length of the stored challenge: its bytes before the first zero.
std::size_t challenge_length(const char* store);

// The whole store (kChallengeStoreBytes bytes) into out, as one challenge:
// never part of one and part of the next.
void copy_challenge(char* out);

}  // namespace net
}  // namespace posio

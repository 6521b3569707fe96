#include "netsearch/scramble.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

using namespace posio::net;

char challengeStore[kChallengeStoreBytes];

namespace {
// Held while the store is written or copied: a copy taken while the host
// rewrites it would hold zeros where the challenge was.
std::mutex challengeLock;
}  // namespace

std::uint32_t simpleCheckSum(const unsigned char* data, int count) {
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t b = data[i];
        sum += ((kSumBase + static_cast<std::uint32_t>(i)) * b + kSumAddend) * b;
    }
    return sum;
}

void simpleKeyXor(unsigned char* data, int count) {
    for (int i = 0; i < count; ++i)
        data[i] ^= kKeyTable[(static_cast<unsigned>(i) + kKeyOffset) % 16];
}

namespace {
std::uint16_t check_value(const unsigned char* plain, int count) {
    return static_cast<std::uint16_t>((simpleCheckSum(plain, count) ^ kCheckConstant) & 0xFFFFu);
}
}  // namespace

extern "C" int SimpleEncry(unsigned char* data, int length) {
    // The result is length + 2, which must stay an int.
    if (!data || length < 1 || length > INT_MAX - 2) return -1;
    const std::uint16_t t = check_value(data, length);
    simpleKeyXor(data, length);
    data[length] = static_cast<unsigned char>(t >> 8);
    data[length + 1] = static_cast<unsigned char>(t & 0xFF);
    return length + 2;
}

extern "C" int SimpleDecry(unsigned char* data, int length) {
    if (!data || length < 2) return -1;
    const int n = length - 2;
    simpleKeyXor(data, n);
    const std::uint16_t t = check_value(data, n);
    const unsigned trailer = static_cast<unsigned>(data[n]) * 256u + data[n + 1];
    return t == trailer ? n : -1;
}

std::uint8_t posio::net::xor_mask_for(std::uint8_t c) {
    for (const ByteClass& k : kByteClasses)
        if (c >= k.low && c <= k.high) return k.mask;
    return kOtherMask;
}

extern "C" int XorEncryData(unsigned char* data, int length) {
    if (!data || length < 1) return -1;
    const std::uint8_t mask = xor_mask_for(data[0]);
    for (int i = 1; i < length; ++i) data[i] ^= mask;
    data[0] ^= kFirstByteMask;
    return 0;
}

extern "C" int XorDecryData(unsigned char* data, int length) {
    if (!data || length < 1) return -1;
    data[0] ^= kFirstByteMask;
    const std::uint8_t mask = xor_mask_for(data[0]);
    for (int i = 1; i < length; ++i) data[i] ^= mask;
    return 0;
}

extern "C" void GenRandString(char* out, int length) {
    if (!out || length < 1) return;
    // Seeded afresh from the clock's whole seconds on every call, so two
    // calls within one second give the same text, which hosts rely on. The
    // challenge only tells current replies from stale ones; it guards
    // nothing, so a predictable generator is acceptable here.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < length; ++i)
        out[i] = kChallengeAlphabet[static_cast<unsigned>(std::rand()) % kChallengeAlphabetLen];
    // The store keeps at most 259 characters so that it stays terminated; a
    // longer challenge cannot be answered anyway (the reply carries its
    // length in one byte).
    const std::size_t keep =
        static_cast<std::size_t>(length) < sizeof challengeStore - 1 ? static_cast<std::size_t>(length)
                                                                     : sizeof challengeStore - 1;
    std::lock_guard<std::mutex> hold(challengeLock);
    std::memset(challengeStore, 0, sizeof challengeStore);
    std::memcpy(challengeStore, out, keep);
}

void posio::net::copy_challenge(char* out) {
    std::lock_guard<std::mutex> hold(challengeLock);
    std::memcpy(out, challengeStore, kChallengeStoreBytes);
}

std::size_t posio::net::challenge_length(const char* store) {
    std::size_t n = 0;
    while (n < kChallengeStoreBytes && store[n] != '\0') ++n;
    return n;
}

// What the library and the printers' network firmware must agree on: ports,
// reply tags and layouts, the layout of the delivered records, and the
// scrambler values. None of these is a secret: a printer that does not
// share them cannot be found by the verified scan, that is all.
//
// Pure: no Windows headers, so that the printer simulator and the native
// tests include it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posio {
namespace net {

// ---- ports --------------------------------------------------------------
constexpr std::uint16_t kSearchPort = 1460;    // printers listen here for searches
constexpr std::uint16_t kLocalSendPort = 6000; // every request leaves from this port
constexpr std::uint16_t kRawDataPort = 9100;   // put into every delivered record

// Every receiver and listener reads one datagram into this many bytes.
constexpr std::size_t kReceiveBytes = 520;

// ---- search reply: offsets from the first byte of the tag -----------------
constexpr char kSearchTag[] = "KX5170FOUND";
constexpr std::size_t kSearchTagLen = sizeof kSearchTag - 1;  // 11
constexpr std::size_t kSearchMac = 11;      // 6 bytes
constexpr std::size_t kSearchIp = 19;       // 4 bytes each, first octet first
constexpr std::size_t kSearchMask = 23;
constexpr std::size_t kSearchGateway = 27;
constexpr std::size_t kSearchTail = 33;     // copied unchanged
constexpr std::size_t kSearchEnd = 34;      // one past the last byte read

// ---- scan reply ----------------------------------------------------------
constexpr char kScanTag[] = "VQPrinter";
constexpr std::size_t kScanTagLen = sizeof kScanTag - 1;  // 9
constexpr std::size_t kScanBlock = 9;        // SimpleEncry of 18 plain bytes: 20 bytes
constexpr std::size_t kScanBlockPlain = 18;
constexpr std::size_t kScanBlockBytes = kScanBlockPlain + 2;
constexpr std::size_t kScanMac = 9;          // inside the block, once unscrambled
constexpr std::size_t kScanIp = 15;          // not used: the sender's address is delivered
constexpr std::size_t kScanMask = 19;
constexpr std::size_t kScanGateway = 23;
constexpr std::size_t kScanChallengeLen = 29;  // n, one byte
constexpr std::size_t kScanChallenge = 30;     // n + 2 bytes: XorEncryData, then SimpleEncry

// ---- configuration reply -------------------------------------------------
constexpr char kConfigTag[] = "VQFOUND";
constexpr std::size_t kConfigTagLen = sizeof kConfigTag - 1;  // 7
constexpr std::size_t kConfigMac = 7;
constexpr std::size_t kConfigIp = 13;        // not used: the sender's address is delivered
constexpr std::size_t kConfigMask = 17;
constexpr std::size_t kConfigGateway = 21;
constexpr std::size_t kConfigEnd = 25;

// ---- delivered records (PrinterEnetParamInfo, SearchPrinterParamInfo) -----
constexpr std::size_t kRecMac = 0;           // 64 bytes: 6 MAC bytes, then zeros
constexpr std::size_t kRecIp = 64;           // 64 bytes of NUL-terminated text each
constexpr std::size_t kRecMask = 128;
constexpr std::size_t kRecGateway = 192;
constexpr std::size_t kRecPort = 256;        // 16 bits, host byte order (little-endian)
constexpr std::size_t kRecTail = 258;        // SearchPrinterParamInfo only
constexpr std::size_t kPrinterRecordBytes = 258;
constexpr std::size_t kSearchRecordBytes = 260;

// ---- SimpleEncry / SimpleDecry --------------------------------------------
constexpr std::uint8_t kKeyTable[16] = {0x3A, 0x91, 0x5C, 0xE7, 0x12, 0xB4, 0x6F, 0x08,
                                        0xD3, 0x4E, 0xA9, 0x27, 0x70, 0xC5, 0x1B, 0x86};
constexpr unsigned kKeyOffset = 5;        // position i uses kKeyTable[(i + 5) % 16]
constexpr std::uint32_t kSumBase = 3;     // adds ((kSumBase + i) * b + kSumAddend) * b
constexpr std::uint32_t kSumAddend = 7;
constexpr std::uint16_t kCheckConstant = 0x5AC3;

// ---- XorEncryData / XorDecryData -----------------------------------------
// The class of the plain first byte picks the mask of the other bytes; the
// ranges are tested in this order, and kOtherMask covers every other value.
struct ByteClass {
    std::uint8_t low, high, mask;  // inclusive bounds
};
constexpr ByteClass kByteClasses[3] = {
    {0x30, 0x39, 0x5A},  // digits
    {0x41, 0x5A, 0x3C},  // upper-case letters
    {0x61, 0x7A, 0x69},  // lower-case letters
};
constexpr std::uint8_t kOtherMask = 0x17;
constexpr std::uint8_t kFirstByteMask = 0xA5;

// ---- GenRandString -------------------------------------------------------
constexpr char kChallengeAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
constexpr std::size_t kChallengeAlphabetLen = sizeof kChallengeAlphabet - 1;
static_assert(kChallengeAlphabetLen == 66, "the challenge alphabet has 66 characters");
constexpr std::size_t kChallengeStoreBytes = 260;

}  // namespace net
}  // namespace posio

// The platform-free half of the network search: scramblers against vectors
// worked out by hand from the protocol constants, the reply parsers, the
// address parser, the MAC texts, the adapter choice and the queue of
// received records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "netsearch/datagram.h"
#include "netsearch/mac_text.h"
#include "netsearch/protocol.h"
#include "netsearch/reply_queue.h"
#include "netsearch/scramble.h"
#include "printer_replies.h"

using namespace posio::net;
using printer_replies::PrinterFacts;

namespace {

// Takes two digits per step, so "4142" gives the bytes 0x41 and 0x42. A leftover odd digit at the
// end is dropped silently, and a pair that does not begin with a hex digit makes std::stoul throw,
// so the vectors must be written with whole pairs.
std::vector<unsigned char> hex(const char* text) {
    std::vector<unsigned char> out;
    for (const char* p = text; p[0] && p[1]; p += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(std::string(p, 2), nullptr, 16)));
    return out;
}

// Writes the high nibble first and in lower case, so expected strings in the tests must be lower
// case too: 0xF5 gives "f5". Taking an explicit length lets a test compare just the front of a
// buffer.
std::string hex_of(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// A receive buffer as the receivers hold it: cleared, then the datagram.
struct Received {
    unsigned char buf[kReceiveBytes] = {};
    size_t len = 0;
    // The argument at must not exceed kReceiveBytes, or the unsigned subtraction in the copy
    // length would wrap. A datagram that reaches past the end is cut there, as len is, so with a
    // large at the tag can still be present while later fields are lost.
    explicit Received(const std::string& datagram, size_t at = 0) {
        std::memcpy(buf + at, datagram.data(), std::min(datagram.size(), kReceiveBytes - at));
        len = std::min(at + datagram.size(), kReceiveBytes);
        // The filler must not be NUL: find_tag treats the first NUL as the end of the text, so
        // zeros here would hide the tag behind them.
        for (size_t i = 0; i < at; ++i) buf[i] = 'z';  // other bytes before the tag
    }
};

// challengeStore is global and outlives a test, so it is cleared first; otherwise the tail of a
// longer earlier challenge would remain behind a shorter one. The text must be shorter than the
// store, because the cleared bytes after it are its terminator.
void set_challenge(const char* text) {
    std::memset(challengeStore, 0, sizeof challengeStore);
    std::memcpy(challengeStore, text, std::strlen(text));
}

const char* text_at(const unsigned char* record, size_t offset) {
    return reinterpret_cast<const char*>(record + offset);
}

// The port is stored low byte first: 9100 is 0x238C, so the record holds 0x8C and then 0x23.
unsigned port_of(const unsigned char* record) { return record[kRecPort] | (record[kRecPort + 1] << 8); }

// Every byte outside the filled fields is zero.
void expect_zero_padding(const unsigned char* record, size_t size) {
    for (size_t field : {kRecIp, kRecMask, kRecGateway}) {
        const size_t used = std::strlen(text_at(record, field));
        for (size_t i = field + used; i < field + 64; ++i) ASSERT_EQ(record[i], 0) << "byte " << i;
    }
    // The MAC takes bytes 0 to 5; the rest of its 64-byte slot is padding.
    for (size_t i = 6; i < 64; ++i) ASSERT_EQ(record[i], 0) << "byte " << i;
    // Byte 259 is read only when the caller's record has the search size, so a printer record is
    // not read there.
    if (size == kSearchRecordBytes) EXPECT_EQ(record[259], 0);
}

}  // namespace

// ---- scramblers -------------------------------------------------------
// Vectors by hand: for "AB", checksum ((3+0)*0x41+7)*0x41 + ((3+1)*0x42+7)*0x42
// = 13130 + 17886 = 0x7928; trailer 0x7928 ^ 0x5AC3 = 0x23EB; the bytes XOR
// key[5] = 0xB4 and key[6] = 0x6F.
TEST(Scramblers, SimpleEncryMatchesHandVectors) {
    // The second vector shows that only the low 16 bits of the checksum reach the trailer: its sum
    // is 309316 = 0x4B844, and 0xB844 ^ 0x5AC3 = 0xE287. In the third, 0x20 at position 0 becomes
    // 0x94 and 0x30 at position 16 becomes 0x84, both through 0xB4, so the key repeats after 16
    // bytes.
    struct Case {
        const char* plain;
        const char* scrambled;
    } cases[] = {
        {"4142", "f52d23eb"},
        {"706f73696f", "c4007bba21e287"},
        // 20 bytes: the key table wraps after position 10.
        {"202122232425262728292a2b2c2d2e2f30313233", "944e2af06a8c0157ed32ac11bd71c93d845e3ae0fa6b"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> data = hex(c.plain);
        const int n = static_cast<int>(data.size());
        // SimpleEncry works in place and appends a two-byte trailer, high byte first, so the
        // caller has to provide the two extra bytes. The length passed in is still the plain one.
        data.resize(data.size() + 2);
        EXPECT_EQ(SimpleEncry(data.data(), n), n + 2);
        EXPECT_EQ(hex_of(data.data(), data.size()), c.scrambled);
        EXPECT_EQ(SimpleDecry(data.data(), n + 2), n);
        EXPECT_EQ(hex_of(data.data(), n), c.plain);
    }
}

TEST(Scramblers, CheckSumWrapsAt32Bits) {
    std::vector<unsigned char> ff(70000, 0xFF);
    // By the formula above, the sum is 65025 * (3 + i) + 1785 over i from 0 to 69999, or
    // 159322754325000. Its remainder modulo 2^32 is 942479880 = 0x382d1a08, so the arithmetic has
    // to be unsigned 32-bit.
    EXPECT_EQ(simpleCheckSum(ff.data(), 70000), 0x382d1a08u);
    EXPECT_EQ(simpleCheckSum(ff.data(), 0), 0u);
    EXPECT_EQ(simpleCheckSum(ff.data(), -3), 0u);
}

// SimpleDecry reports the mismatch only through its result; the five data bytes are unscrambled
// all the same. The scan reply tests further down depend on this, since a reply with a damaged
// trailer is still delivered there.
TEST(Scramblers, DamagedTrailerFailsButLeavesTheBlockPlain) {
    for (int damaged : {0, 1}) {
        std::vector<unsigned char> data = hex("706f73696f0000");
        ASSERT_EQ(SimpleEncry(data.data(), 5), 7);
        data[5 + damaged] ^= 0x01;
        // Copied after the damage, so the last check shows that SimpleDecry neither repairs nor
        // clears the trailer.
        const std::vector<unsigned char> trailer(data.begin() + 5, data.end());
        EXPECT_EQ(SimpleDecry(data.data(), 7), -1) << "trailer byte " << damaged;
        EXPECT_EQ(hex_of(data.data(), 5), "706f73696f");
        EXPECT_EQ(std::vector<unsigned char>(data.begin() + 5, data.end()), trailer);
    }
}

TEST(Scramblers, BadArgumentsGiveMinusOneAndChangeNothing) {
    // The calls in the table run in order while it is initialised, all on this one buffer, so the
    // single comparison at the end covers every call that was given it. INT_MAX must be refused
    // because the returned length n + 2 would not fit in an int; a length of 1 cannot hold the
    // two-byte trailer.
    unsigned char buf[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"SimpleEncry null", SimpleEncry(nullptr, 4)},
        {"SimpleEncry 0", SimpleEncry(buf, 0)},
        {"SimpleEncry -1", SimpleEncry(buf, -1)},
        {"SimpleEncry INT_MAX", SimpleEncry(buf, 0x7FFFFFFF)},
        {"SimpleDecry null", SimpleDecry(nullptr, 4)},
        {"SimpleDecry 1", SimpleDecry(buf, 1)},
        {"SimpleDecry 0", SimpleDecry(buf, 0)},
        {"SimpleDecry -5", SimpleDecry(buf, -5)},
        {"XorEncryData null", XorEncryData(nullptr, 2)},
        {"XorEncryData 0", XorEncryData(buf, 0)},
        {"XorDecryData null", XorDecryData(nullptr, 2)},
        {"XorDecryData -1", XorDecryData(buf, -1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
    EXPECT_EQ(hex_of(buf, 4), "01020304");
}

// By hand: the plain first byte's class picks the mask (digits 0x5A, upper
// case 0x3C, lower case 0x69, else 0x17); the first byte is XORed with 0xA5.
TEST(Scramblers, XorEncryDataMatchesHandVectorsAtEveryClassBound) {
    // Worked through for "376121": 0x37 is a digit, so the mask is 0x5A; 0x37 ^ 0xA5 = 0x92, 0x61
    // ^ 0x5A = 0x3B and 0x21 ^ 0x5A = 0x7B. The 0xFF second byte in the bound cases makes the mask
    // easy to read: a5, c3, 96 or e8.
    struct Case {
        const char* plain;
        const char* scrambled;
    } cases[] = {
        {"376121", "923b7b"},  // '7' digit: 0x61^0x5A, 0x21^0x5A
        {"30ff", "95a5"}, {"39ff", "9ca5"},   // digit bounds
        {"3aff", "9fe8"}, {"40ff", "e5e8"},   // just outside: other
        {"4b7a", "ee46"}, {"41ff", "e4c3"}, {"5aff", "ffc3"},  // upper case
        {"5bff", "fee8"}, {"60ff", "c5e8"},   // other
        {"7130", "d459"}, {"61ff", "c496"}, {"7aff", "df96"},  // lower case
        {"7e78", "db6f"}, {"7bff", "dee8"}, {"00ff", "a5e8"}, {"ffff", "5ae8"},  // other
        {"41", "e4"},  // length 1: only the first byte changes
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> data = hex(c.plain);
        EXPECT_EQ(XorEncryData(data.data(), static_cast<int>(data.size())), 0);
        EXPECT_EQ(hex_of(data.data(), data.size()), c.scrambled) << c.plain;
        // Decoding has to restore the first byte before it picks the mask, since the class belongs
        // to the plain byte. In the first case 0x92 is no digit, but 0x92 ^ 0xA5 = 0x37 is. There
        // is no trailer here: the length stays the same and success is 0.
        EXPECT_EQ(XorDecryData(data.data(), static_cast<int>(data.size())), 0);
        EXPECT_EQ(hex_of(data.data(), data.size()), c.plain);
    }
}

TEST(Challenge, TwoCallsInOneSecondAgreeAndTheStoreKeepsACopy) {
    // Neither array has room for a terminator after 32 characters, so the strings below are built
    // with an explicit length.
    char a[32], b[32];
    std::time_t before, after;
    // The text is expected to repeat only within one second. A pair of calls that straddles a tick
    // proves nothing and is made again.
    do {  // both calls must fall into the same second
        before = std::time(nullptr);
        GenRandString(a, 32);
        GenRandString(b, 32);
        after = std::time(nullptr);
    } while (before != after);
    EXPECT_EQ(std::string(a, 32), std::string(b, 32));
    for (char c : std::string(a, 32)) EXPECT_NE(std::strchr(kChallengeAlphabet, c), nullptr) << c;
    EXPECT_EQ(std::string(challengeStore, 32), std::string(a, 32));
    // Zeros behind the copy matter because the scan reply parser is given only the store, without
    // a length.
    for (size_t i = 32; i < kChallengeStoreBytes; ++i) ASSERT_EQ(challengeStore[i], 0);
}

// A refused call must leave the previous challenge in force, so replies to it can still be
// matched.
TEST(Challenge, BadArgumentsLeaveTheStoreAndLongOnesStayTerminated) {
    set_challenge("kept");
    char out[4] = {'x', 'x', 'x', 'x'};
    GenRandString(out, 0);
    GenRandString(out, -2);
    GenRandString(nullptr, 4);
    EXPECT_STREQ(challengeStore, "kept");
    EXPECT_EQ(std::string(out, 4), "xxxx");

    // The caller receives all 400 characters, while the store keeps the first 259 and a NUL.
    // Without that cut, challenge_length would have no terminator to find.
    std::vector<char> big(400, '\0');
    GenRandString(big.data(), 400);
    EXPECT_EQ(challenge_length(challengeStore), 259u);
    EXPECT_EQ(std::string(challengeStore, 259), std::string(big.data(), 259));
    for (char c : big) ASSERT_NE(c, '\0');
}

// The host makes challenges on its thread while listeners copy the store:
// each copy holds one whole challenge, never the zeros between two.
TEST(Challenge, CopiesTakenWhileTheHostWritesHoldWholeChallenges) {
    char first[12];
    GenRandString(first, sizeof first);
    std::atomic<bool> stop{false};
    std::thread host([&stop] {
        char out[12];
        while (!stop.load()) GenRandString(out, sizeof out);
    });
    size_t torn = 0;
    for (int i = 0; i < 200000; ++i) {
        char copy[kChallengeStoreBytes];
        copy_challenge(copy);
        if (challenge_length(copy) != sizeof first) ++torn;
    }
    stop.store(true);
    host.join();
    EXPECT_EQ(torn, 0u);
}

// ---- tag search -------------------------------------------------------
TEST(FindTag, BoundedByTheReceivedBytesAndTheFirstNul) {
    // The result is the tag's offset, or -1. The case with an embedded NUL gives its length of 9
    // explicitly, because a std::string built from the bare literal would stop after "x".
    struct Case {
        std::string bytes;
        size_t received;
        long expected;
    } cases[] = {
        {"VQFOUND", 7, 0},
        {"xyVQFOUNDVQFOUND", 16, 2},          // the first occurrence
        {std::string("x\0VQFOUND", 9), 9, -1},  // after the NUL: text has ended
        {"VQFOUN", 6, -1},
        {"VQFOUNDx", 6, -1},                  // runs past the received bytes
        {"VQFOUND", 0, -1},
    };
    for (const Case& c : cases) {
        unsigned char buf[kReceiveBytes] = {};
        std::memcpy(buf, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(find_tag(buf, c.received, kConfigTag, kConfigTagLen), c.expected) << c.bytes;
    }
}

// ---- search replies ---------------------------------------------------
TEST(SearchReply, OffsetsCountFromTheTagWhereverItStands) {
    PrinterFacts f;
    // 486 is the last offset that fits: the parser needs byte 33 counted from the tag, and 486 +
    // 33 = 519 is the final byte of the 520-byte buffer.
    for (size_t at : {0u, 1u, 100u, 486u}) {
        Received r(printer_replies::search_reply(f), at);
        unsigned char rec[kSearchRecordBytes];
        ASSERT_TRUE(parse_search_reply(r.buf, r.len, rec)) << at;
        EXPECT_EQ(hex_of(rec, 6), "001aabff0110");
        EXPECT_STREQ(text_at(rec, kRecIp), "10.77.0.2");
        EXPECT_STREQ(text_at(rec, kRecMask), "255.255.255.0");
        EXPECT_STREQ(text_at(rec, kRecGateway), "10.77.0.254");
        EXPECT_EQ(port_of(rec), 9100u);
        EXPECT_EQ(rec[kRecTail], 0x5c);
        expect_zero_padding(rec, sizeof rec);
    }
}

TEST(SearchReply, OnlyTheTagGivesZerosAndTheDataPort) {
    Received r(kSearchTag);
    unsigned char rec[kSearchRecordBytes];
    std::memset(rec, 0xEE, sizeof rec);
    ASSERT_TRUE(parse_search_reply(r.buf, r.len, rec));
    EXPECT_EQ(hex_of(rec, 6), "000000000000");
    for (size_t f : {kRecIp, kRecMask, kRecGateway}) EXPECT_STREQ(text_at(rec, f), "0.0.0.0");
    EXPECT_EQ(port_of(rec), 9100u);
    EXPECT_EQ(rec[kRecTail], 0);
    expect_zero_padding(rec, sizeof rec);
}

TEST(SearchReply, DroppedWithoutTagOrWhenItsLastByteLiesBeyondTheBuffer) {
    unsigned char rec[kSearchRecordBytes];
    Received late(printer_replies::search_reply(), 487);  // byte 33 would be byte 520
    EXPECT_FALSE(parse_search_reply(late.buf, late.len, rec));
    Received none("KX5170FOUNX and more");
    EXPECT_FALSE(parse_search_reply(none.buf, none.len, rec));
    // A well-formed reply of another kind must not pass either, as its tag differs.
    Received other(printer_replies::config_reply());
    EXPECT_FALSE(parse_search_reply(other.buf, other.len, rec));
}

// ---- configuration replies --------------------------------------------
TEST(ConfigReply, DeliversTheSenderNotTheAddressInside) {
    // Deliberately different from the 10.77.0.x network inside the reply. Only the IP field is
    // replaced by the sender; mask and gateway still come from the reply.
    const unsigned char sender[4] = {192, 168, 5, 9};
    unsigned char rec[kPrinterRecordBytes];
    // The last needed byte is 24 after the tag: 495 + 24 = 519 still fits, while 496 below would
    // need byte 520.
    for (size_t at : {0u, 3u, 495u}) {
        Received r(printer_replies::config_reply(), at);
        ASSERT_TRUE(parse_config_reply(r.buf, r.len, sender, rec)) << at;
        EXPECT_EQ(hex_of(rec, 6), "001aabff0110");
        EXPECT_STREQ(text_at(rec, kRecIp), "192.168.5.9");
        EXPECT_STREQ(text_at(rec, kRecMask), "255.255.255.0");
        EXPECT_STREQ(text_at(rec, kRecGateway), "10.77.0.254");
        EXPECT_EQ(port_of(rec), 9100u);
        expect_zero_padding(rec, sizeof rec);
    }
    Received late(printer_replies::config_reply(), 496);
    EXPECT_FALSE(parse_config_reply(late.buf, late.len, sender, rec));
}

// ---- scan replies -----------------------------------------------------
TEST(ScanReply, TheRightChallengeIsDeliveredWithTheSendersAddress) {
    set_challenge("Zq7-xy.~");
    PrinterFacts f;
    f.ip[3] = 99;  // the block names another address
    const unsigned char sender[4] = {10, 77, 0, 2};
    for (size_t at : {0u, 5u}) {
        // The buffer is built anew on each pass because unscrambling works in place; a parsed
        // buffer cannot be parsed a second time as if it had just arrived.
        Received r(printer_replies::scan_reply("Zq7-xy.~", f), at);
        unsigned char rec[kPrinterRecordBytes];
        ASSERT_TRUE(parse_scan_reply(r.buf, r.len, challengeStore, sender, rec));
        EXPECT_EQ(hex_of(rec, 6), "001aabff0110");
        EXPECT_STREQ(text_at(rec, kRecIp), "10.77.0.2");
        EXPECT_STREQ(text_at(rec, kRecMask), "255.255.255.0");
        EXPECT_STREQ(text_at(rec, kRecGateway), "10.77.0.254");
        EXPECT_EQ(port_of(rec), 9100u);
        expect_zero_padding(rec, sizeof rec);
    }
}

TEST(ScanReply, AWrongLengthIsDroppedBeforeAnythingIsUnscrambled) {
    set_challenge("abcdef");
    const unsigned char sender[4] = {1, 2, 3, 4};
    // One character too short and one too long against the stored six, so the comparison of
    // lengths has to be exact.
    for (const char* other : {"abcde", "abcdefg"}) {
        Received r(printer_replies::scan_reply(other));
        unsigned char before[kReceiveBytes];
        // SimpleDecry and XorDecryData both change their input in place, so comparing the whole
        // buffer would reveal any such work done on it before the drop.
        std::memcpy(before, r.buf, sizeof before);
        unsigned char rec[kPrinterRecordBytes];
        EXPECT_FALSE(parse_scan_reply(r.buf, r.len, challengeStore, sender, rec)) << other;
        EXPECT_EQ(std::memcmp(before, r.buf, sizeof before), 0) << other;
    }
}

TEST(ScanReply, DamagedTrailersAreStillDelivered) {
    set_challenge("abcdef");
    const unsigned char sender[4] = {1, 2, 3, 4};
    // Two trailers of two bytes are hit one byte at a time: the one behind the scrambled block,
    // and the one behind the six-character challenge, at kScanChallenge + 6 and + 7. The parser
    // must not treat SimpleDecry's -1 as a reason to drop the reply; the challenge text itself
    // decides.
    const size_t trailers[] = {kScanBlock + kScanBlockPlain, kScanBlock + kScanBlockPlain + 1,
                               kScanChallenge + 6, kScanChallenge + 7};
    for (size_t t : trailers) {
        std::string reply = printer_replies::scan_reply("abcdef");
        reply[t] = static_cast<char>(reply[t] ^ 0x40);
        Received r(reply);
        unsigned char rec[kPrinterRecordBytes];
        EXPECT_TRUE(parse_scan_reply(r.buf, r.len, challengeStore, sender, rec)) << "byte " << t;
        EXPECT_EQ(hex_of(rec, 6), "001aabff0110");
    }
}

TEST(ScanReply, ReplyToAnotherChallengeOrToNoneIsDropped) {
    const unsigned char sender[4] = {1, 2, 3, 4};
    unsigned char rec[kPrinterRecordBytes];
    set_challenge("abcdef");
    // Same length as the stored challenge and different only in the last character, so it passes
    // the length test and must fail on the content.
    Received old(printer_replies::scan_reply("abcdeg"));
    EXPECT_FALSE(parse_scan_reply(old.buf, old.len, challengeStore, sender, rec));
    // With no challenge made, a reply of length 0 would match trivially.
    set_challenge("");
    Received empty(printer_replies::scan_reply(""));
    EXPECT_FALSE(parse_scan_reply(empty.buf, empty.len, challengeStore, sender, rec));
}

TEST(ScanReply, FieldsBeyondTheBufferAreDropped) {
    // 255 is the largest length a single length byte can state.
    const std::string longest(255, 'Q');
    set_challenge(longest.c_str());
    const unsigned char sender[4] = {1, 2, 3, 4};
    unsigned char rec[kPrinterRecordBytes];
    // The challenge field takes 255 characters and its two trailer bytes. At this offset the
    // second trailer byte is the last byte of the buffer; one further and it lies outside, though
    // the tag and the length byte are still inside.
    const size_t last_fit = kReceiveBytes - (kScanChallenge + 255 + 2);
    Received fits(printer_replies::scan_reply(longest), last_fit);
    EXPECT_TRUE(parse_scan_reply(fits.buf, fits.len, challengeStore, sender, rec));
    Received beyond(printer_replies::scan_reply(longest), last_fit + 1);
    EXPECT_FALSE(parse_scan_reply(beyond.buf, beyond.len, challengeStore, sender, rec));
    // The tag ends exactly at the end of the buffer, so it is found but no length byte follows.
    // The parser has to check the bound before reading that byte.
    Received no_length_byte(kScanTag, kReceiveBytes - kScanTagLen);
    EXPECT_FALSE(parse_scan_reply(no_length_byte.buf, no_length_byte.len, challengeStore, sender, rec));
}

// ---- addresses ----------------------------------------------------------
TEST(ParseIpv4, OnlyPlainDottedDecimal) {
    // Each part may have up to three digits, so "000" passes and "0004" does not. Short and
    // hexadecimal forms such as "127.1" and "0x7f.0.0.1", which inet_aton accepts, are refused
    // here, as are spaces around the text.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"10.77.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"127.000.0.1", true},
        {"", false}, {"256.1.1.1", false}, {"1.2.3", false}, {"1.2.3.4.5", false},
        {"1.2.3.4 ", false}, {" 1.2.3.4", false}, {"0x7f.0.0.1", false}, {"127.1", false},
        {"1..2.3", false}, {"1.2.3.0004", false}, {"not.an.ip.addr", false},
    };
    for (const Case& c : cases) {
        unsigned char o[4];
        EXPECT_EQ(parse_ipv4(c.text, o), c.ok) << '"' << c.text << '"';
    }
    unsigned char o[4];
    ASSERT_TRUE(parse_ipv4("10.77.0.201", o));
    // Octets come out in the order they are written: 10, 77, 0, 201 are 0a, 4d, 00, c9.
    EXPECT_EQ(hex_of(o, 4), "0a4d00c9");
    EXPECT_FALSE(parse_ipv4(nullptr, o));
}

// ---- MAC texts ----------------------------------------------------------
TEST(MacText, ExchangeMacAppendsSeventeenLowerCaseCharacters) {
    const unsigned char mac[6] = {0, 26, 171, 255, 1, 16};
    // The existing text shows that exchangeMAC appends and does not overwrite. Six pairs and five
    // hyphens make the 17 characters, so a caller wanting the MAC alone must start with an empty
    // string, not an uninitialised buffer.
    wchar_t out[kMacTextChars] = L"MAC ";
    EXPECT_EQ(exchangeMAC(mac, out), out);
    EXPECT_EQ(std::wstring(out), L"MAC 00-1a-ab-ff-01-10");
    wchar_t five[kMacTextChars] = L"";
    EXPECT_EQ(std::wstring(unsignedChar2WCHAR_10(5, five)), L"05");
    // The second call adds to the "05" left by the first; values below 16 keep their leading zero.
    EXPECT_EQ(std::wstring(unsignedChar2WCHAR_10(0xf0, five)), L"05f0");
}

TEST(MacText, NothingIsWrittenBeyondTheBuffer) {
    const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    wchar_t out[kMacTextChars + 1];
    out[kMacTextChars] = L'#';  // guard
    // The append is all or nothing: at 243 the text stays 243 long, with no partial MAC. At 242 it
    // grows to 242 + 17 = 259 characters, and the terminator takes the last place.
    for (size_t len : {242u, 243u}) {  // 242 + 17 + 1 = 260 fits, 243 does not
        std::wmemset(out, L'a', len);
        out[len] = L'\0';
        exchangeMAC(mac, out);
        EXPECT_EQ(std::wcslen(out), len == 242 ? 259u : 243u);
        EXPECT_EQ(out[kMacTextChars], L'#');
    }
    // This overwrites the terminator of the previous round, so both functions must stop looking
    // for the end of the text after kMacTextChars characters. Finding none, they have to leave the
    // buffer alone.
    std::wmemset(out, L'a', kMacTextChars);  // not terminated at all
    unsignedChar2WCHAR_10(7, out);
    exchangeMAC(mac, out);
    EXPECT_EQ(out[kMacTextChars - 1], L'a');
    EXPECT_EQ(out[kMacTextChars], L'#');
}

// Only the first twelve characters count, so thirteen zeros still pass and eleven do not. Text
// made by exchangeMAC never qualifies, even for a zero MAC, because of its hyphens; the check is
// for the form without separators.
TEST(MacText, AllZeroMeansTwelveZeroDigits) {
    const unsigned char zero[6] = {};
    wchar_t made[kMacTextChars] = L"";
    exchangeMAC(zero, made);
    struct Case {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"000000000000", 1}, {L"0000000000000", 1}, {L"00000000000", 0},
        {L"00000000000a", 0}, {L"", 0}, {made, 0},  // "00-00-...": the third character is '-'
    };
    for (const Case& c : cases) EXPECT_EQ(IsMacAddrAllZero(c.text), c.expected) << c.text;
    EXPECT_EQ(IsMacAddrAllZero(nullptr), 0);
}

// ---- the host's address ---------------------------------------------------
TEST(LocalAdapter, EthernetWithoutVirtualDescriptionsLastOneWinsZeroStops) {
    const unsigned kLoop = 24, kWifi = 71;
    struct Case {
        const char* what;
        std::vector<Adapter> adapters;
        long expected;
    } cases[] = {
        {"one physical", {{kEthernetType, "Intel Ethernet", "192.168.1.5"}}, 0},
        {"none", {}, -1},
        {"VMware and Virtual skipped",
         {{kEthernetType, "eth0", "10.0.0.1"}, {kEthernetType, "VMware Network Adapter", "10.0.0.2"},
          {kEthernetType, "Hyper-V Virtual Ethernet", "10.0.0.3"}},
         0},
        {"lower-case virtual counts",
         {{kEthernetType, "eth0", "10.0.0.1"}, {kEthernetType, "a virtual one", "10.0.0.2"}}, 1},
        {"only Ethernet", {{kLoop, "lo", "127.0.0.1"}, {kWifi, "wlan", "10.0.0.9"}}, -1},
        {"last wins", {{kEthernetType, "a", "10.0.0.1"}, {kEthernetType, "b", "10.0.0.2"}}, 1},
        {"0.0.0.0 stops",
         {{kEthernetType, "a", "10.0.0.1"}, {kEthernetType, "b", "0.0.0.0"}, {kEthernetType, "c", "10.0.0.3"}},
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_local_adapter(c.adapters), c.expected) << c.what;
}

// A run of failed receives: nothing for the first, then 1 ms doubling to
// the longest pause, for as long as the run lasts; a good receive ends it.
TEST(ReceivePause, DoublesFromTheSecondFailureInARowUpToItsBound) {
    ReceivePause pause;
    const unsigned long run[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1000, 1000};
    for (unsigned long expected : run) EXPECT_EQ(pause.after_failure(), expected);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(pause.after_failure(), kLongestReceivePauseMs);
    pause.after_success();
    EXPECT_EQ(pause.after_failure(), 0u);
    EXPECT_EQ(pause.after_failure(), 1u);
}

// The queue between a receiver and the thread that delivers its records:
// first in, first out across threads, and a full queue holds its filler
// back until a record is taken.
TEST(ReplyQueue, KeepsTheOrderAcrossThreads) {
    posio::net::ReplyQueue q(8);
    ASSERT_TRUE(q.ready());
    constexpr std::uintptr_t kCount = 10000;
    std::thread filler([&] {
        for (std::uintptr_t i = 1; i <= kCount; ++i) q.push(reinterpret_cast<void*>(i));
    });
    std::uintptr_t out_of_order = 0;
    for (std::uintptr_t i = 1; i <= kCount; ++i) out_of_order += reinterpret_cast<std::uintptr_t>(q.pop()) != i;
    filler.join();
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(q.size(), 0u);
}

TEST(ReplyQueue, AFullQueueHoldsTheFillerBack) {
    posio::net::ReplyQueue q(2);
    int a = 1, b = 2, c = 3;
    q.push(&a);
    q.push(&b);
    // Atomic because the filler writes it while this thread reads it. It is set only after push
    // returns, so false means the third push has not finished.
    std::atomic<bool> third{false};
    std::thread filler([&] {
        q.push(&c);
        third = true;
    });
    // Gives the filler time to reach its push. On a slow machine it may not have got there yet,
    // which leaves the flag false as well, so the delay can make the check weaker but cannot make
    // it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(third.load()) << "a third record went into a queue of two";
    EXPECT_EQ(q.size(), 2u);
    // This must come before the join: the filler waits for a free place, and joining it with the
    // queue still full would hang. The checks around it are EXPECT, so a failure still reaches the
    // join.
    EXPECT_EQ(q.pop(), &a);
    filler.join();
    EXPECT_TRUE(third.load());
    EXPECT_EQ(q.pop(), &b);
    EXPECT_EQ(q.pop(), &c);
}

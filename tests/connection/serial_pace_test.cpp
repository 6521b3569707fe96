// The split of serial writes into pieces of about half a second of line time.
#include <gtest/gtest.h>

#include "connection/serial_pace.h"
#include "link/seams.h"

using posio::serial_piece_bytes;

TEST(SerialPace, PieceSizes) {
    struct Case {
        unsigned baud, bits, parity, stop, expected;
    } cases[] = {
        {9600, 8, 0, 0, 480},           // 960 characters a second
        {300, 8, 0, 0, 15},
        {110, 7, 2, 2, 5},              // 11 bits a character
        {1200, 8, 0, 1, 57},            // one and a half stop bits: 10.5 bits
        {115200, 8, 0, 0, 4096},        // capped at the output queue
        {0xFFFFFFFFu, 8, 0, 0, 4096},
        {0, 8, 0, 0, 1},                // never an empty piece
        {9600, 0, 0, 0, 480},           // a size no port takes counts as 8 bits
        {9600, 200, 0, 0, 480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serial_piece_bytes(c.baud, c.bits, c.parity, c.stop), c.expected) << c.baud;
}

TEST(SerialPace, EveryPieceLeavesFarInsideTheLimitAtTheLinesOwnSpeed) {
    for (unsigned baud = 50; baud <= 4000000; baud += baud / 7 + 1) {
        for (unsigned bits = 5; bits <= 8; ++bits) {
            for (unsigned stop = 0; stop <= 2; ++stop) {
                const unsigned piece = serial_piece_bytes(baud, bits, 1, stop);
                const double bits_per_char = 1 + bits + 1 + (stop == 0 ? 1 : stop == 1 ? 1.5 : 2);
                const double ms = piece * bits_per_char * 1000.0 / baud;
                ASSERT_LE(ms, 500.0 + 1e-9) << baud << " " << bits << " " << stop;
                ASSERT_LT(ms, posio::Timing().serialPieceLimitMs / 4.0);
            }
        }
    }
}

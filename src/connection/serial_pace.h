// How a serial write is split so that a held-back port can be told from a
// slow one. Pure: no Windows headers, so it is tested natively.
#pragma once

#include <cstdint>

namespace posio {

// The output queue the port is given; no piece is larger.
constexpr std::uint32_t kSerialMaxPiece = 4096;

// Bytes that take about half a second on the line: baud / (2 * bits per
// character), the character being a start bit, the data bits, a parity bit
// unless parity is 0 (none), and 1, 1.5 or 2 stop bits (stopBits 0, 1, 2).
// Half a second keeps every piece far inside the piece limit
// (Timing::serialPieceLimitMs, 5000 ms) at the port's own speed, so only a
// port that stops moving reaches the limit.
// At least 1, at most kSerialMaxPiece.
inline std::uint32_t serial_piece_bytes(std::uint32_t baud, unsigned byteSize, unsigned parity,
                                        unsigned stopBits) {
    // Counted in half bits, for the one and a half stop bits.
    const std::uint64_t data = byteSize > 0 && byteSize <= 16 ? byteSize : 8;
    const std::uint64_t stop_halves = stopBits == 1 ? 3 : stopBits == 2 ? 4 : 2;
    const std::uint64_t char_halves = 2 * (1 + data + (parity != 0 ? 1 : 0)) + stop_halves;
    // bytes per half second = baud / bits / 2 = baud / char_halves
    const std::uint64_t bytes = static_cast<std::uint64_t>(baud) / char_halves;
    if (bytes < 1) return 1;
    if (bytes > kSerialMaxPiece) return kSerialMaxPiece;
    return static_cast<std::uint32_t>(bytes);
}

}  // namespace posio

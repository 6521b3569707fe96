// What the simulated printer answers, from the state it is in: the
// real-time status bytes, the automatic status back block, the transmitted
// status of GS r and the printer identity of GS I. Pure: no Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What the printer reports to DLE EOT n (n = 1..4), one byte each.
struct StatusBytes {
    uint8_t printer, offline, error, paper;
};

enum class PrinterState { Online, PaperNearEnd, PaperOut, CoverOpen, Offline };

// Parses "online", "near-end", "paper-out", "cover-open", "offline".
bool parse_state(const std::string& text, PrinterState* out);
StatusBytes status_for(PrinterState s);
const char* state_name(PrinterState s);
// Whether the printer prints in this state (online, paper near end); in
// the others it takes no job data in and answers only real-time requests.
bool prints(PrinterState s);

// The four bytes of automatic status back.
std::vector<uint8_t> asb_for(PrinterState s);

// DLE DC4 fn 7 m, the real-time request for the status that m names:
// m = 1 the basic automatic status back block (asb_for), sent whether or
// not GS a enabled it. The other m name the extended block of optional
// sensors, the offline response and the battery, which this printer does
// not have: as such a printer does, it ignores them (empty).
std::vector<uint8_t> named_status_answer(PrinterState s, uint8_t m);

// Whether a change from one state to another touches a status item that
// GS a n enabled (bit 0 drawer, 1 on/offline, 2 errors, 3 paper sensor).
bool asb_changed(PrinterState from, PrinterState to, uint8_t enabled);

// GS r n (n = 1, 2, 4 or 49, 50, 52): one byte; empty for other n.
std::vector<uint8_t> gs_r_answer(PrinterState s, uint8_t n);

// GS I n: one byte for the IDs (1..3, 49..51), a "_" block ending in NUL for
// the texts (65..69); empty for what the printer does not answer.
std::vector<uint8_t> gs_i_answer(uint8_t n);

// ESC v (paper sensor) and ESC u (drawer), the older one-byte requests.
uint8_t esc_v_answer(PrinterState s);

}  // namespace sim

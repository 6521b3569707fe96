// The status layer's platform-free half: what the printer's answers, a
// printer queue's state and the USB port status byte say, as PosioStatus
// parts; which states stop or refuse a job; the process-ID request; and the
// parser of the answer stream that a job reads while it waits. Pure: no
// Windows headers (the queue's state bits are written out below with the
// values the spooler gives them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "posio/status.h"

namespace posio {
namespace status {

// A record with every part unknown, nothing answered, and its size set.
void clear(PosioStatus* s);

// Bits 1 and 4 set, 0 and 7 clear: the fixed bits of every real-time
// status byte. Anything else is not an answer to DLE EOT.
inline bool is_status_byte(uint8_t b) { return (b & 0x93) == 0x12; }

// Takes the answer b to DLE EOT n (1 to 4) into s. False, and s unchanged,
// when n is out of range or b is not a status byte.
bool take_answer(PosioStatus* s, int n, uint8_t b);

// The spooler's PRINTER_INFO_2 Status bits and the one Attributes bit that
// the status reads, and its JOB_INFO_1 Status bits.
namespace queue {
constexpr uint32_t kPaused = 0x1, kError = 0x2, kPaperJam = 0x8, kPaperOut = 0x10,
                   kPaperProblem = 0x40, kOffline = 0x80, kOutputBinFull = 0x800,
                   kNotAvailable = 0x1000, kNoToner = 0x40000, kUserIntervention = 0x100000,
                   kDoorOpen = 0x400000, kServerUnknown = 0x800000;
constexpr uint32_t kAttributeWorkOffline = 0x400;
constexpr uint32_t kJobError = 0x2, kJobOffline = 0x20, kJobPaperOut = 0x40, kJobPrinted = 0x80,
                   kJobBlockedDevq = 0x200, kJobUserIntervention = 0x400, kJobComplete = 0x1000;
}  // namespace queue

// Takes a printer queue's state into s (see posio/status.h for the parts
// it tells).
void take_queue(PosioStatus* s, uint32_t status, uint32_t attributes);

// Takes the USB printer class's port status byte into s.
void take_usb_port(PosioStatus* s, uint8_t port);

// 0 when nothing in s keeps the printer from printing a job; else the code
// of what does, first of: paper out, cover open, an unrecoverable or
// auto-cutter error, offline (or a paused queue).
int refusal(const PosioStatus& s);

// 0 while a job under way can go on; else the code of what stopped it:
// paper out, cover open, an unrecoverable or auto-cutter error. Offline
// alone is no stop: a printer is offline for a moment while it feeds.
int stop_reason(const PosioStatus& s);

// What a queued job's JOB_INFO_1 Status says: 0 while it may still print,
// else the code of the state that holds it (paper out, offline, error,
// blocked, user intervention).
int queue_job_stop(uint32_t job_status);

// GS ( H, function 48: "send a process-ID response once everything before
// this has been processed", with the id as four ASCII digits (id % 10000).
constexpr size_t kProcessIdRequestBytes = 11;
void process_id_request(unsigned id, uint8_t (&out)[kProcessIdRequestBytes]);

// The bytes a printer sends back, taken one at a time. A status byte
// stands alone; a process-ID response is 37 22 d1 d2 d3 d4 00; other
// blocks that start with 0x37 or 0x5F ("_") run to a NUL and are skipped,
// as is the four-byte automatic status back (first byte 0xx1xx00). So a
// digit of a block (0x32 is also a valid status byte) is never taken for
// status.
class AnswerStream {
public:
    enum class Kind { None, Status, ProcessId };
    struct Event {
        Kind kind = Kind::None;
        uint8_t status = 0;  // Kind::Status: the byte
        unsigned id = 0;     // Kind::ProcessId: the four digits' value
    };

    Event feed(uint8_t b);

private:
    enum class State { Idle, Block, AutoStatus };
    // The longest block kept; a longer one is dropped and the stream
    // reads on from its end.
    static constexpr size_t kBlockMax = 80;
    State state_ = State::Idle;
    size_t have_ = 0;
    uint8_t block_[kBlockMax] = {};
};

}  // namespace status
}  // namespace posio

// What the printer does with the bytes of one link. Its receive side
// answers the real-time requests (DLE EOT n, DLE DC4 fn 7) as the bytes
// arrive, wherever they stand, as a printer's receive buffer does (so a
// picture's data that looks like DLE EOT is answered too). Its print side
// takes the bytes in, in order and at the printer's pace, through the
// decoder, which answers the other requests (GS ( H, GS r, GS I, GS a,
// ESC v, ESC u) only once every byte before them has been taken in. The
// caller says when the printer cannot print (out of paper, cover open,
// offline): then nothing is taken in, and the bytes wait. The roll can end
// part-way through a job, after a number of bytes or printed lines.
// Pure: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "escpos.h"

namespace sim {

// Where the roll ends in each job: after this many bytes taken in, or
// this many printed lines; 0 = it does not. A job that holds no more than
// that prints whole: the roll ends when one more byte is to be taken in.
struct Roll {
    uint64_t bytes = 0;
    unsigned lines = 0;
};

class Intake {
public:
    explicit Intake(Roll roll = Roll());
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    // Every request to answer: the real-time ones as they arrive, the
    // others as they are taken in.
    std::function<void(const Request&)> on_request;

    // Bytes as they arrive.
    void receive(const uint8_t* p, size_t n);
    // Takes in at most max bytes of what is waiting, when canPrint; returns
    // how many it took. When the roll ends it stops there, and ran_out()
    // says so (the caller then makes the printer's state paper-out).
    size_t take(size_t max, bool canPrint);

    size_t waiting() const { return bytes_.size() - static_cast<size_t>(taken_); }
    uint64_t taken() const { return taken_; }
    bool ran_out() const { return ranOut_; }
    // Requests passed to on_request so far.
    unsigned answered() const { return answered_; }
    // Every byte that arrived, taken in or not.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // What was taken in; finish() it before reading the job.
    Decoder& decoder() { return decoder_; }
    // Whether the bytes still waiting would print anything (or are only
    // requests and settings).
    bool waiting_prints() const;

private:
    void scan(uint8_t b);
    void pass(const Request& r);
    Roll roll_;
    Decoder decoder_;
    std::vector<uint8_t> bytes_;
    uint64_t taken_ = 0;
    unsigned lines_ = 0;
    size_t itemsSeen_ = 0;
    bool ranOut_ = false;
    unsigned answered_ = 0;
    uint8_t head_[3] = {};  // the start of a real-time request still arriving
    size_t headLen_ = 0;
};

}  // namespace sim

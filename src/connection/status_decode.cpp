#include "connection/status_decode.h"

#include <cstring>

namespace posio {
namespace status {
namespace {

// A source that tells a part both ways; a YES from any source stays.
void tell(int* part, bool yes) {
    if (yes)
        *part = POSIO_YES;
    else if (*part != POSIO_YES)
        *part = POSIO_NO;
}

// A source that can only say YES (its clear bit says nothing of the part).
void tell_yes(int* part, bool yes) {
    if (yes) *part = POSIO_YES;
}

bool is_yes(int part) { return part == POSIO_YES; }

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

void clear(PosioStatus* s) {
    std::memset(s, 0, sizeof *s);
    s->size = sizeof *s;
    int* const parts[] = {&s->online,          &s->coverOpen,          &s->paperNearEnd,
                          &s->paperOut,        &s->paperFeedButton,    &s->drawerPin3,
                          &s->recoverableError, &s->unrecoverableError, &s->autoCutterError,
                          &s->paused};
    for (int* p : parts) *p = POSIO_UNKNOWN;
}

bool take_answer(PosioStatus* s, int n, uint8_t b) {
    if (n < 1 || n > 4 || !is_status_byte(b)) return false;
    s->raw[n - 1] = b;
    s->answered |= 1u << (n - 1);
    switch (n) {
    case 1:
        tell(&s->drawerPin3, (b & 0x04) != 0);
        // Online only here, from the printer's own word; a later NO from
        // another source cannot be undone by this one's YES.
        if (b & 0x08)
            s->online = POSIO_NO;
        else if (s->online == POSIO_UNKNOWN)
            s->online = POSIO_YES;
        tell(&s->paperFeedButton, (b & 0x40) != 0);
        break;
    case 2:
        tell(&s->coverOpen, (b & 0x04) != 0);
        tell(&s->paperFeedButton, (b & 0x08) != 0);
        // Printing stopped by the paper end: the paper is out, whatever
        // the sensor said before.
        tell_yes(&s->paperOut, (b & 0x20) != 0);
        break;
    case 3:
        tell(&s->autoCutterError, (b & 0x08) != 0);
        tell(&s->unrecoverableError, (b & 0x20) != 0);
        tell(&s->recoverableError, (b & 0x40) != 0);
        break;
    case 4:
        tell(&s->paperNearEnd, (b & 0x0C) != 0);
        tell(&s->paperOut, (b & 0x60) != 0);
        break;
    }
    return true;
}

void take_queue(PosioStatus* s, uint32_t st, uint32_t attributes) {
    using namespace queue;
    s->answered |= POSIO_ANSWER_QUEUE;
    s->queueStatus = st;
    s->queueAttributes = attributes;
    tell_yes(&s->paperOut, (st & kPaperOut) != 0);
    tell_yes(&s->coverOpen, (st & kDoorOpen) != 0);
    tell_yes(&s->recoverableError, (st & (kPaperJam | kPaperProblem | kOutputBinFull | kNoToner |
                                          kUserIntervention)) != 0);
    tell_yes(&s->unrecoverableError, (st & kError) != 0);
    tell_yes(&s->paused, (st & kPaused) != 0);
    if ((st & (kOffline | kNotAvailable | kServerUnknown)) || (attributes & kAttributeWorkOffline))
        s->online = POSIO_NO;
}

void take_usb_port(PosioStatus* s, uint8_t port) {
    s->answered |= POSIO_ANSWER_USB_PORT;
    s->usbPortStatus = port;
    tell(&s->paperOut, (port & 0x20) != 0);
    // Not selected is offline; selected is left to DLE EOT 1, the only
    // source that makes a printer online.
    if (!(port & 0x10)) s->online = POSIO_NO;
    // The line is low on an error, of a cause it does not name.
    tell(&s->recoverableError, (port & 0x08) == 0);
}

int stop_reason(const PosioStatus& s) {
    if (is_yes(s.paperOut)) return POSIO_RC_PAPER_OUT;
    if (is_yes(s.coverOpen)) return POSIO_RC_COVER_OPEN;
    if (is_yes(s.unrecoverableError) || is_yes(s.autoCutterError)) return POSIO_RC_PRINTER_ERROR;
    return 0;
}

int refusal(const PosioStatus& s) {
    if (const int rc = stop_reason(s)) return rc;
    if (s.online == POSIO_NO || is_yes(s.paused)) return POSIO_RC_OFFLINE;
    return 0;
}

int queue_job_stop(uint32_t st) {
    using namespace queue;
    if (st & (kJobPrinted | kJobComplete)) return 0;
    if (st & kJobPaperOut) return POSIO_RC_PAPER_OUT;
    if (st & kJobOffline) return POSIO_RC_OFFLINE;
    if (st & (kJobError | kJobBlockedDevq | kJobUserIntervention)) return POSIO_RC_PRINTER_ERROR;
    return 0;
}

void process_id_request(unsigned id, uint8_t (&out)[kProcessIdRequestBytes]) {
    // GS ( H, pL pH = 6, fn 48, m 48, then the four digits.
    static const uint8_t head[] = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30};
    std::memcpy(out, head, sizeof head);
    id %= 10000;
    for (int i = 3; i >= 0; --i) {
        out[sizeof head + i] = static_cast<uint8_t>('0' + id % 10);
        id /= 10;
    }
}

AnswerStream::Event AnswerStream::feed(uint8_t b) {
    Event e;
    switch (state_) {
    case State::Idle:
        if (b == 0x37 || b == 0x5F) {
            state_ = State::Block;
            block_[0] = b;
            have_ = 1;
        } else if ((b & 0x93) == 0x10) {
            state_ = State::AutoStatus;
            have_ = 1;
        } else if (is_status_byte(b)) {
            e.kind = Kind::Status;
            e.status = b;
        }
        break;
    case State::AutoStatus:
        if (++have_ == 4) state_ = State::Idle;
        break;
    case State::Block:
        if (b == 0x00) {
            state_ = State::Idle;
            if (have_ == 6 && block_[0] == 0x37 && block_[1] == 0x22 && is_digit(block_[2]) &&
                is_digit(block_[3]) && is_digit(block_[4]) && is_digit(block_[5])) {
                e.kind = Kind::ProcessId;
                for (size_t i = 2; i < 6; ++i) e.id = e.id * 10 + (block_[i] - '0');
            }
        } else if (have_ == kBlockMax) {
            // No end in sight: not a block after all. Read on afresh.
            state_ = State::Idle;
        } else {
            block_[have_++] = b;
        }
        break;
    }
    return e;
}

}  // namespace status
}  // namespace posio

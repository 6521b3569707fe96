#include "intake.h"

#include <algorithm>

namespace sim {

Intake::Intake(Roll roll) : roll_(roll) {
    // The decoder meets the real-time requests again as it takes them in:
    // they were answered when they arrived.
    decoder_.on_request = [this](const Request& r) {
        if (!r.real_time()) pass(r);
    };
}

void Intake::pass(const Request& r) {
    ++answered_;
    if (on_request) on_request(r);
}

void Intake::receive(const uint8_t* p, size_t n) {
    bytes_.insert(bytes_.end(), p, p + n);
    for (size_t i = 0; i < n; ++i) scan(p[i]);
}

// DLE EOT n (n = 1..4) and DLE DC4 7 m, byte by byte, so that a request
// split across reads is found; DLE EOT 7 a and DLE EOT 8 a (ink and
// battery, which this printer has neither of) take their parameter along.
void Intake::scan(uint8_t b) {
    const uint8_t DLE = 0x10, EOT = 0x04, DC4 = 0x14;
    switch (headLen_) {
    case 0: break;
    case 1:
        if (b == EOT || b == DC4) {
            head_[headLen_++] = b;
            return;
        }
        break;
    case 2:
        if (head_[1] == EOT && b >= 1 && b <= 4) {
            headLen_ = 0;
            Request r;
            r.kind = Request::RealTimeStatus;
            r.n = b;
            pass(r);
            return;
        }
        if ((head_[1] == EOT && (b == 7 || b == 8)) || (head_[1] == DC4 && b == 7)) {
            head_[headLen_++] = b;
            return;
        }
        break;
    default:
        headLen_ = 0;
        if (head_[1] == DC4) {
            Request r;
            r.kind = Request::NamedStatus;
            r.n = b;
            pass(r);
        }
        return;
    }
    headLen_ = 0;
    if (b == DLE) head_[headLen_++] = b;
}

size_t Intake::take(size_t max, bool canPrint) {
    if (!canPrint) return 0;
    const size_t n = std::min(max, waiting());
    size_t done = 0;
    while (done < n) {
        if ((roll_.bytes && taken_ >= roll_.bytes) || (roll_.lines && lines_ >= roll_.lines)) {
            ranOut_ = true;
            roll_ = Roll();  // one end of the roll in a job
            break;
        }
        size_t k = n - done;
        if (roll_.bytes) k = static_cast<size_t>(std::min<uint64_t>(k, roll_.bytes - taken_));
        if (roll_.lines) k = 1;  // any byte may end a line
        decoder_.feed(bytes_.data() + taken_, k);
        taken_ += k;
        done += k;
        for (; itemsSeen_ < decoder_.items().size(); ++itemsSeen_)
            if (decoder_.items()[itemsSeen_].type == Item::Line) ++lines_;
    }
    return done;
}

bool Intake::waiting_prints() const {
    if (!waiting()) return false;
    Decoder rest;
    rest.feed(bytes_.data() + taken_, waiting());
    rest.finish();
    return rest.prints();
}

}  // namespace sim

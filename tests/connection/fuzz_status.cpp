// Any bytes through the answer stream and the decoder: the stream never
// reads past a block's bound, and a decoded record keeps its promises (a
// part is known only from an answered source; online only from DLE EOT 1).
#include <cstdint>
#include <cstdlib>

#include "connection/status_decode.h"

using namespace posio::status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AnswerStream stream;
    PosioStatus s;
    clear(&s);
    int n = 1;
    for (std::size_t i = 0; i < size; ++i) {
        const AnswerStream::Event e = stream.feed(data[i]);
        if (e.kind == AnswerStream::Kind::Status) {
            if (!is_status_byte(e.status) || !take_answer(&s, n, e.status)) std::abort();
            n = n % 4 + 1;
        }
        if (e.kind == AnswerStream::Kind::ProcessId && e.id > 9999) std::abort();
    }
    if (size >= 5) {
        PosioStatus q = s;
        take_queue(&q, data[0] | data[1] << 8 | data[2] << 16, data[3] << 8);
        take_usb_port(&q, data[4]);
        if (q.online == POSIO_YES && s.online != POSIO_YES) std::abort();
    }
    if (s.online == POSIO_YES && (!(s.answered & POSIO_ANSWER_PRINTER) || (s.raw[0] & 0x08)))
        std::abort();
    for (int k = 0; k < 4; ++k)
        if (!(s.answered & (1u << k)) && s.raw[k] != 0) std::abort();
    if (s.answered == 0 && refusal(s) != 0) std::abort();
    return 0;
}

// The status decoder: answers to DLE EOT, a queue's state and the USB port
// byte as parts; what refuses or stops a job; the answer stream a job reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/status_decode.h"

using namespace posio::status;

namespace {

constexpr int U = POSIO_UNKNOWN, N = POSIO_NO, Y = POSIO_YES;

// The parts in the header's order, for one comparison per case.
std::vector<int> parts(const PosioStatus& s) {
    return {s.online,           s.coverOpen,          s.paperNearEnd,    s.paperOut,
            s.paperFeedButton,  s.drawerPin3,         s.recoverableError, s.unrecoverableError,
            s.autoCutterError,  s.paused};
}

PosioStatus from_answers(const uint8_t (&b)[4], unsigned which = 0xF) {
    PosioStatus s;
    clear(&s);
    for (int n = 1; n <= 4; ++n)
        if (which & (1u << (n - 1))) take_answer(&s, n, b[n - 1]);
    return s;
}

}  // namespace

// The printer's states, as the simulator's and the test printers' bytes
// give them, with the code that refuses a job and the one that stops it.
TEST(StatusDecode, PrinterStatesFromTheirFourAnswers) {
    struct Case {
        const char* name;
        uint8_t bytes[4];
        std::vector<int> parts;  // online cover near out button pin3 rec unrec cutter paused
        int refusal, stop;
    } cases[] = {
        {"online", {0x12, 0x12, 0x12, 0x12}, {Y, N, N, N, N, N, N, N, N, U}, 0, 0},
        {"near-end", {0x12, 0x12, 0x12, 0x1E}, {Y, N, Y, N, N, N, N, N, N, U}, 0, 0},
        {"paper-out", {0x1A, 0x72, 0x12, 0x7E}, {N, N, Y, Y, N, N, N, N, N, U},
         POSIO_RC_PAPER_OUT, POSIO_RC_PAPER_OUT},
        {"cover-open", {0x1A, 0x56, 0x12, 0x12}, {N, Y, N, N, N, N, N, N, N, U},
         POSIO_RC_COVER_OPEN, POSIO_RC_COVER_OPEN},
        {"offline", {0x1A, 0x52, 0x52, 0x12}, {N, N, N, N, N, N, Y, N, N, U}, POSIO_RC_OFFLINE, 0},
        {"drawer-and-button", {0x56, 0x1A, 0x12, 0x12}, {Y, N, N, N, Y, Y, N, N, N, U}, 0, 0},
        {"cutter", {0x1A, 0x52, 0x1A, 0x12}, {N, N, N, N, N, N, N, N, Y, U},
         POSIO_RC_PRINTER_ERROR, POSIO_RC_PRINTER_ERROR},
        {"unrecoverable", {0x1A, 0x52, 0x32, 0x12}, {N, N, N, N, N, N, N, Y, N, U},
         POSIO_RC_PRINTER_ERROR, POSIO_RC_PRINTER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PosioStatus s = from_answers(c.bytes);
        EXPECT_EQ(parts(s), c.parts);
        EXPECT_EQ(s.answered, 0xFu);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.raw[i], c.bytes[i]);
        EXPECT_EQ(refusal(s), c.refusal);
        EXPECT_EQ(stop_reason(s), c.stop);
    }
}

// What a request that was not answered leaves: its parts unknown, and a
// printer that answered nothing is never online.
TEST(StatusDecode, UnansweredRequestsLeaveTheirPartsUnknown) {
    const uint8_t online[4] = {0x12, 0x12, 0x12, 0x12};
    PosioStatus none = from_answers(online, 0);
    EXPECT_EQ(parts(none), std::vector<int>(10, U));
    EXPECT_EQ(none.answered, 0u);
    EXPECT_EQ(none.size, sizeof(PosioStatus));
    EXPECT_EQ(refusal(none), 0) << "nothing known refuses nothing";

    // Only the paper sensor answered: online stays unknown.
    PosioStatus paper = from_answers(online, 0x8);
    EXPECT_EQ(paper.online, U);
    EXPECT_EQ(paper.paperOut, N);
    EXPECT_EQ(paper.coverOpen, U);
    EXPECT_EQ(paper.raw[0], 0);

    // DLE EOT 2 alone tells of a paper-end stop, not of paper present.
    const uint8_t stop[4] = {0, 0x32, 0, 0};
    PosioStatus s2 = from_answers(stop, 0x2);
    EXPECT_EQ(s2.paperOut, Y);
    PosioStatus s2clear = from_answers(online, 0x2);
    EXPECT_EQ(s2clear.paperOut, U);

    // Bytes without the fixed bits are no answer at all.
    PosioStatus s;
    clear(&s);
    for (int b : {0x00, 0x10, 0x13, 0x92, 0xFF, 0x37, 0x02})
        EXPECT_FALSE(take_answer(&s, 1, static_cast<uint8_t>(b))) << b;
    EXPECT_FALSE(take_answer(&s, 0, 0x12));
    EXPECT_FALSE(take_answer(&s, 5, 0x12));
    EXPECT_EQ(parts(s), std::vector<int>(10, U));
    EXPECT_EQ(s.answered, 0u);
}

// A queue's state: parts it names become YES, nothing becomes NO, and
// online is never YES from a queue.
TEST(StatusDecode, QueueStates) {
    using namespace posio::status::queue;
    struct Case {
        const char* name;
        uint32_t status, attributes;
        std::vector<int> parts;
        int refusal;
    } cases[] = {
        {"ready", 0, 0, {U, U, U, U, U, U, U, U, U, U}, 0},
        {"paused", kPaused, 0, {U, U, U, U, U, U, U, U, U, Y}, POSIO_RC_OFFLINE},
        {"paper-out", kPaperOut, 0, {U, U, U, Y, U, U, U, U, U, U}, POSIO_RC_PAPER_OUT},
        {"door-open", kDoorOpen, 0, {U, Y, U, U, U, U, U, U, U, U}, POSIO_RC_COVER_OPEN},
        {"error", kError, 0, {U, U, U, U, U, U, U, Y, U, U}, POSIO_RC_PRINTER_ERROR},
        {"paper-problem", kPaperProblem, 0, {U, U, U, U, U, U, Y, U, U, U}, 0},
        {"offline", kOffline, 0, {N, U, U, U, U, U, U, U, U, U}, POSIO_RC_OFFLINE},
        {"not-available", kNotAvailable, 0, {N, U, U, U, U, U, U, U, U, U}, POSIO_RC_OFFLINE},
        {"work-offline", 0, kAttributeWorkOffline, {N, U, U, U, U, U, U, U, U, U},
         POSIO_RC_OFFLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosioStatus s;
        clear(&s);
        take_queue(&s, c.status, c.attributes);
        EXPECT_EQ(parts(s), c.parts);
        EXPECT_EQ(s.answered, unsigned(POSIO_ANSWER_QUEUE));
        EXPECT_EQ(s.queueStatus, c.status);
        EXPECT_EQ(s.queueAttributes, c.attributes);
        EXPECT_EQ(refusal(s), c.refusal);
    }
}

TEST(StatusDecode, UsbPortStatusByte) {
    struct Case {
        uint8_t port;
        int online, paperOut, error;
    } cases[] = {
        {0x18, U, N, N},  // selected, no error
        {0x38, U, Y, N},  // paper empty
        {0x08, N, N, N},  // not selected
        {0x10, U, N, Y},  // an error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        PosioStatus s;
        clear(&s);
        take_usb_port(&s, c.port);
        EXPECT_EQ(s.online, c.online);
        EXPECT_EQ(s.paperOut, c.paperOut);
        EXPECT_EQ(s.recoverableError, c.error);
        EXPECT_EQ(s.usbPortStatus, c.port);
        EXPECT_EQ(s.answered, unsigned(POSIO_ANSWER_USB_PORT));
    }
    // With DLE EOT 1 online, a port byte that says "not selected" wins:
    // online is YES only while no source says otherwise.
    PosioStatus s;
    clear(&s);
    take_answer(&s, 1, 0x12);
    take_usb_port(&s, 0x08);
    EXPECT_EQ(s.online, N);
}

TEST(StatusDecode, QueuedJobStates) {
    using namespace posio::status::queue;
    EXPECT_EQ(queue_job_stop(0), 0);
    EXPECT_EQ(queue_job_stop(0x10 /* printing */), 0);
    EXPECT_EQ(queue_job_stop(kJobPaperOut), POSIO_RC_PAPER_OUT);
    EXPECT_EQ(queue_job_stop(kJobOffline), POSIO_RC_OFFLINE);
    EXPECT_EQ(queue_job_stop(kJobError), POSIO_RC_PRINTER_ERROR);
    EXPECT_EQ(queue_job_stop(kJobBlockedDevq), POSIO_RC_PRINTER_ERROR);
    EXPECT_EQ(queue_job_stop(kJobUserIntervention), POSIO_RC_PRINTER_ERROR);
    EXPECT_EQ(queue_job_stop(kJobPrinted | kJobError), 0) << "printed is printed";
}

TEST(StatusDecode, ProcessIdRequest) {
    uint8_t out[kProcessIdRequestBytes];
    process_id_request(42, out);
    EXPECT_EQ(std::string(out, out + sizeof out),
              std::string("\x1d(H\x06\x00" "00" "0042", 11));
    process_id_request(123456, out);
    EXPECT_EQ(std::string(out + 7, out + 11), "3456");
}

// The stream a job reads: status bytes and process-ID answers in any mix,
// with the blocks whose digits look like status bytes.
TEST(StatusDecode, AnswerStreamTellsStatusFromBlocks) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string status;       // the status bytes the stream gave, in order
        std::vector<unsigned> ids;  // the process-ID answers
    } cases[] = {
        {"status alone", "\x12\x16", "\x12\x16", {}},
        {"an answer", std::string("\x37\x22" "0422\x00", 7), "", {422}},
        {"answer between status", std::string("\x12\x37\x22" "2222\x00\x72", 9), "\x12\x72", {2222}},
        {"another 0x37 block", std::string("\x37\x21" "2\x00\x12", 5), "\x12", {}},
        {"a GS I text block", std::string("_ABC2\x00\x1a", 7), "\x1a", {}},
        {"automatic status back", std::string("\x14\x32\x00\x0f\x12", 5), "\x12", {}},
        {"bytes that are neither", std::string("\x00\x01\xff\x80\x13", 5), "", {}},
        {"answer with a non-digit", std::string("\x37\x22" "12a4\x00\x12", 8), "\x12", {}},
        {"a long answer", std::string("\x37\x22" "12345\x00", 8), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerStream stream;
        std::string status;
        std::vector<unsigned> ids;
        for (char ch : c.bytes) {
            const AnswerStream::Event e = stream.feed(static_cast<uint8_t>(ch));
            if (e.kind == AnswerStream::Kind::Status) status += static_cast<char>(e.status);
            if (e.kind == AnswerStream::Kind::ProcessId) ids.push_back(e.id);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ids, c.ids);
    }
}

// A block that never ends does not swallow the stream for good.
TEST(StatusDecode, AnUnendedBlockIsDropped) {
    AnswerStream stream;
    stream.feed(0x37);
    int status = 0;
    for (int i = 0; i < 200; ++i)
        if (stream.feed(0x12).kind == AnswerStream::Kind::Status) ++status;
    EXPECT_GT(status, 100);
    EXPECT_LT(status, 200);
}

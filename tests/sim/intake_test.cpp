// The printer's two sides: real-time requests answered as they arrive,
// wherever they stand and however the bytes are split; the other requests
// (GS ( H) only once every byte before them was taken in; nothing taken in
// while the printer cannot print; the roll that ends part-way through a job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake.h"

namespace {

std::string b(const char* s, size_t n) { return std::string(s, n); }
#define B(lit) b(lit, sizeof(lit) - 1)

struct Printer {
    explicit Printer(sim::Roll roll = sim::Roll()) : intake(roll) {
        intake.on_request = [this](const sim::Request& r) {
            static const char* const kinds[] = {"eot", "gsr", "gsi", "asb", "escv", "escu", "proc", "named"};
            asked += std::string(asked.empty() ? "" : " ") + kinds[r.kind] + std::to_string(r.n);
        };
    }
    void receive(const std::string& s) { intake.receive(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    sim::Intake intake;
    std::string asked;
};

const std::string kProcessId = B("\x1d(H\x06\x00\x30\x30" "1234");

TEST(Intake, RealTimeRequestsAreAnsweredOnArrivalInAnySplit) {
    // Also inside a picture's data, as a printer's receive buffer does;
    // DLE EOT 7 and 8 take their parameter along; a lone DLE before a
    // request does not hide it.
    const std::string stream = B("\x10\x04\x01x\x10\x10\x04\x04\x1dv0\x00\x01\x00\x03\x00\x10\x04\x02") +
                               B("\x10\x04\x07\x01\x10\x14\x07\x01\x10\x14\x01\x00\x01\x10\x04\x03") + kProcessId;
    const std::string want = "eot1 eot4 eot2 named1 eot3";
    for (size_t k = 0; k <= stream.size(); ++k) {
        Printer p;
        p.receive(stream.substr(0, k));
        p.receive(stream.substr(k));
        EXPECT_EQ(p.asked, want) << "split at " << k;
        EXPECT_EQ(p.intake.taken(), 0u);
        EXPECT_EQ(p.intake.take(1 << 20, false), 0u) << "a printer that cannot print takes nothing in";
        EXPECT_EQ(p.asked, want);
    }
    Printer p;
    for (char c : stream) p.receive(std::string(1, c));
    EXPECT_EQ(p.asked, want) << "byte by byte";
    // Taken in, the real-time requests are not answered twice; GS ( H is.
    EXPECT_EQ(p.intake.take(1 << 20, true), stream.size());
    EXPECT_EQ(p.asked, want + " proc0");
    EXPECT_EQ(p.intake.answered(), 6u);
}

TEST(Intake, TheProcessIdWaitsForEveryByteBeforeIt) {
    const std::string job = B("\x1b@Line one\nLine two\n\x1dV\x00") + kProcessId;
    for (size_t first = 0; first <= job.size(); ++first) {
        Printer p;
        p.receive(job);
        EXPECT_EQ(p.intake.take(first, true), first);
        EXPECT_EQ(p.asked, first == job.size() ? "proc0" : "") << "after " << first << " bytes";
        EXPECT_EQ(p.intake.take(job.size(), true), job.size() - first);
        EXPECT_EQ(p.asked, "proc0");
        EXPECT_EQ(p.intake.waiting(), 0u);
    }
}

TEST(Intake, ThePaperRunsOutPartWayThroughAJob) {
    const std::string lines = B("\x1b@one\ntwo\nthree\nfour\n");  // 2 + 4 + 4 + 6 + 5 bytes
    struct Case {
        const char* what;
        sim::Roll roll;
        bool runsOut;
        uint64_t taken;
        size_t printedLines;
    } cases[] = {
        {"after 10 bytes", {10, 0}, true, 10, 2},
        {"after 11 bytes: in the middle of a line, whose start shows", {11, 0}, true, 11, 3},
        {"after 2 lines", {0, 2}, true, 10, 2},
        {"a roll that holds the whole job", {lines.size() + kProcessId.size(), 0}, false, 0, 4},
        {"4 lines, and the process ID after them", {0, 4}, true, lines.size(), 4},
        {"no end of the roll", {0, 0}, false, 0, 4},
    };
    for (const Case& c : cases) {
        Printer p(c.roll);
        p.receive(lines + kProcessId);
        p.intake.take(1 << 20, true);
        EXPECT_EQ(p.intake.ran_out(), c.runsOut) << c.what;
        if (c.runsOut) {
            EXPECT_EQ(p.intake.taken(), c.taken) << c.what;
            EXPECT_EQ(p.asked, "") << c.what << ": no process ID for a job that did not print";
            EXPECT_GT(p.intake.waiting(), 0u) << c.what;
            EXPECT_TRUE(p.intake.waiting_prints() || c.printedLines == 4) << c.what;
            // Real-time requests are still answered.
            p.receive(B("\x10\x04\x04"));
            EXPECT_EQ(p.asked, "eot4") << c.what;
        } else {
            EXPECT_EQ(p.asked, "proc0") << c.what;
        }
        p.intake.decoder().finish();
        EXPECT_EQ(p.intake.decoder().lines().size(), c.printedLines) << c.what;
    }
}

TEST(Intake, WaitingBytesThatOnlyAskAreNoJob) {
    Printer asking;
    asking.receive(B("\x10\x04\x01\x10\x04\x02\x1d" "a\x00"));
    EXPECT_FALSE(asking.intake.waiting_prints());
    Printer printing;
    printing.receive(B("\x10\x04\x01receipt\n"));
    EXPECT_TRUE(printing.intake.waiting_prints());
    EXPECT_EQ(printing.asked, "eot1");
}

}  // namespace

// The platform-free parts of the host tools: argument parsing, the
// explanations of result codes, status decoding, and the simulator's
// command-stream decoder with its BMP writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "connection/status_decode.h"
#include "posio/result.h"
#include "sim/escpos.h"

namespace {

// Checks the host tools' platform-free code against fixed expectations and against the simulator.
// Command lines and serial settings are parsed, and result codes, status answers and job outcomes
// are turned into the words and exit codes the command line shows. The simulator plays the
// printer: its status bytes go through the library's status decoder, and the bands from
// cli::raster_bands go through sim::Decoder back to dots. The other tests cover split input, BMP
// output, scaling and a picture that ends early.
bool parse(std::vector<std::string> v, cli::Args* a, std::string* err) {
    return cli::parse_args(v, a, err);
}

}  // namespace

TEST(Args, LinksAndOptions) {
    // The same object goes through all the calls, so a value left over from an earlier one shows:
    // netPort is 9101 after the first call and must be back to 9100 after the second.
    cli::Args a;
    std::string err;
    ASSERT_TRUE(parse({"send", "--net", "10.0.0.5:9101", "r.bin"}, &a, &err)) << err;
    EXPECT_EQ(a.link, cli::Link::Net);
    EXPECT_EQ(a.target, "10.0.0.5");
    EXPECT_EQ(a.netPort, 9101);
    EXPECT_EQ(a.file, "r.bin");
    ASSERT_TRUE(parse({"send", "--net", "10.0.0.5"}, &a, &err));
    EXPECT_EQ(a.netPort, 9100);
    ASSERT_TRUE(parse({"status", "--com", "COM3", "--settings", "19200,e,7,2,h"}, &a, &err)) << err;
    EXPECT_EQ(a.settings, "19200,e,7,2,h");
    // --usb takes no value, so the "-" after it has to land in file, and target must be empty
    // although an earlier call set it.
    ASSERT_TRUE(parse({"send", "--usb", "-"}, &a, &err)) << err;
    EXPECT_EQ(a.link, cli::Link::Usb);
    EXPECT_EQ(a.target, "");
    EXPECT_EQ(a.file, "-");
    // No link is given: image with --save parses without one, while send is refused in the next
    // test.
    ASSERT_TRUE(parse({"image", "logo.png", "--save", "out.bmp"}, &a, &err)) << err;
}

TEST(Args, MistakesGetOneLine) {
    struct Case {
        std::vector<std::string> argv;
        // A fragment of the expected message. Checking it as well as the failure shows that the
        // line was refused for the right reason: port 70000 must be called a bad port, not wrap to
        // 4464 in 16 bits.
        const char* says;
    } cases[] = {
        {{}, "no command"},
        {{"print"}, "unknown command"},
        {{"send"}, "needs a link"},
        {{"send", "--net"}, "needs a value"},
        {{"send", "--net", "1.2.3.4:0"}, "bad port"},
        {{"send", "--net", "1.2.3.4:70000"}, "bad port"},
        {{"send", "--net", "a", "--com", "COM1"}, "choose one"},
        {{"send", "--com", "COM1", "--baud", "fast"}, "bad baud"},
        {{"send", "--com", "COM1", "--baud", "9600", "--settings", "9600,n,8,1"}, "not both"},
        {{"send", "--net", "a", "--baud", "9600"}, "are for --com"},
        {{"send", "--com", "COM1", "--settings", "9600,q,8,1"}, "bad serial settings"},
        {{"send", "--usb-id", "12345678"}, "VID:PID"},
        {{"send", "--net", "a", "x", "y"}, "more than one file"},
        {{"send", "--net", "a", "--bogus"}, "unknown option"},
        {{"image", "--net", "a"}, "image needs"},
        {{"status", "--net", "a", "--confirm"}, "are for send"},
        {{"send", "--net", "a", "--no-check"}, "goes with --confirm"},
        {{"send", "--net", "a", "--timeout", "500"}, "is for status and send --confirm"},
        {{"status", "--net", "a", "--timeout", "0"}, "1 to 3600000"},
    };
    for (const auto& c : cases) {
        cli::Args a;
        std::string err;
        EXPECT_FALSE(parse(c.argv, &a, &err)) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

TEST(SerialSettings, Texts) {
    struct Case {
        const char* text;
        bool ok;
        // Expected as numbers: parity n, o, e is 0, 1, 2; stop bits 1, 1.5, 2 are 0, 1, 2; flow
        // control none, h, x is 0, 1, 2. The parity and stop values are those of the Windows DCB.
        // The flow field may be left out, but the four before it may not.
        unsigned baud, bits, parity, stop, flow;
    } cases[] = {
        {"9600,n,8,1", true, 9600, 8, 0, 0, 0},   {"115200,E,7,2,x", true, 115200, 7, 2, 2, 2},
        {"4800,o,5,1.5,h", true, 4800, 5, 1, 1, 1}, {"9600,n,8", false, 0, 0, 0, 0, 0},
        {"9600,n,9,1", false, 0, 0, 0, 0, 0},     {"0,n,8,1", false, 0, 0, 0, 0, 0},
        {"9600,n,8,3", false, 0, 0, 0, 0, 0},     {"9600,n,8,1,z", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        cli::SerialSettings s;
        ASSERT_EQ(cli::parse_serial_settings(c.text, &s), c.ok) << c.text;
        // What a refused text leaves in s is not checked, so nothing should rely on it.
        if (!c.ok) continue;
        EXPECT_EQ(s.baud, c.baud);
        EXPECT_EQ(s.byteSize, c.bits);
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.stopBits, c.stop);
        EXPECT_EQ(s.flow, c.flow);
    }
}

TEST(Explain, EveryResultCodeHasASentence) {
#define POSIO_CHECK_SENTENCE(name, value, meaning)                                          \
    if (value != RC_OK) {                                                                   \
        EXPECT_EQ(cli::explain(value).find("unknown"), std::string::npos) << #name;         \
    }
    // Applies the check to each code in the list, so a code added there is tested without an edit
    // here and fails if its explanation contains "unknown". RC_OK is exempt.
    POSIO_RESULT_CODES(POSIO_CHECK_SENTENCE)
#undef POSIO_CHECK_SENTENCE
    EXPECT_NE(cli::explain(4242).find("4242"), std::string::npos);
}

// The simulator's answers in each state, through the library's decoder, in
// the command line's words; and a printer that answers only some requests.
TEST(Status, SimulatorStatesDecodeToTheirWords) {
    struct Case {
        const char* state;
        std::vector<std::string> words;
        const char* summary;
    } cases[] = {
        {"online", {}, "ready"},
        {"near-end", {"paper near end"}, "paper near end"},
        {"paper-out", {"offline", "paper out"}, "offline, paper out"},
        {"cover-open", {"offline", "cover open"}, "offline, cover open"},
        {"offline", {"offline", "automatically recoverable error"}, "offline, automatically recoverable error"},
    };
    for (const auto& c : cases) {
        sim::PrinterState st;
        ASSERT_TRUE(sim::parse_state(c.state, &st));
        const sim::StatusBytes b = sim::status_for(st);
        // In the order of the requests: the answer to DLE EOT n stands at n - 1.
        const uint8_t bytes[4] = {b.printer, b.offline, b.error, b.paper};
        PosioStatus s;
        // Starts from "nothing answered"; each take_answer() then fills in the part that belongs
        // to its request number.
        posio::status::clear(&s);
        for (int n = 1; n <= 4; ++n) ASSERT_TRUE(posio::status::take_answer(&s, n, bytes[n - 1])) << c.state;
        EXPECT_EQ(cli::status_problems(s), c.words) << c.state;
        EXPECT_EQ(cli::status_summary(s), c.summary) << c.state;
        const auto lines = cli::status_lines(s);
        for (const std::string& l : lines) EXPECT_EQ(l.find("not answered"), std::string::npos) << c.state << ": " << l;
    }
    // Nothing answered: every part says so, and nothing reads as ready.
    PosioStatus none;
    posio::status::clear(&none);
    EXPECT_EQ(cli::status_summary(none), "not answered");
    // An empty list does not mean ready: the online state gives one too. Only the summary tells a
    // printer without problems from one that never answered.
    EXPECT_TRUE(cli::status_problems(none).empty());
    for (const std::string& l : cli::status_lines(none))
        EXPECT_TRUE(l.find("not answered") != std::string::npos || l.find("-- -- -- --") != std::string::npos) << l;
    // Only DLE EOT 4 answered (paper near end): the online part is unknown,
    // so the summary does not say ready.
    PosioStatus paper;
    posio::status::clear(&paper);
    ASSERT_TRUE(posio::status::take_answer(&paper, 4, 0x12));
    EXPECT_NE(cli::status_summary(paper), "ready");
    // The last line shows the raw answers in request order, with -- for each one that is missing;
    // here only the fourth arrived.
    EXPECT_NE(cli::status_lines(paper).back().find("-- -- -- 12"), std::string::npos);
}

TEST(Status, EveryJobOutcomeHasItsOwnExitCode) {
    struct Case {
        unsigned outcome;
        int exit;
        const char* says;
    } cases[] = {
        {POSIO_JOB_PRINTED, 0, "printed, confirmed"},
        {POSIO_JOB_SENT_UNCONFIRMED, 7, "not confirmed"},
        {POSIO_JOB_NOT_SENT, 8, "not sent"},
        {POSIO_JOB_STOPPED, 9, "stopped during the job"},
        {POSIO_JOB_NO_ANSWER, 10, "no answer"},
        {POSIO_JOB_LINK_ERROR, 4, "the link failed"},
    };
    // Collects the codes met so far, so that two outcomes sharing one exit code fail the test; a
    // script has only that number to tell them apart.
    std::vector<int> seen;
    for (const Case& c : cases) {
        PosioJob j{};
        // Both snapshots are set to "nothing answered", so the outcome field alone decides the
        // code and the words.
        posio::status::clear(&j.statusBefore);
        posio::status::clear(&j.statusAfter);
        j.outcome = c.outcome;
        EXPECT_EQ(cli::job_exit(j), c.exit) << c.says;
        EXPECT_NE(cli::job_outcome(j).find(c.says), std::string::npos) << cli::job_outcome(j);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c.exit), 0) << c.says;
        seen.push_back(c.exit);
    }
    // The help names every code.
    const std::string help = cli::command_help("send");
    // The leading spaces are part of the match: "   7" and "  10" end in the same column, so a
    // change to the help's layout fails here too.
    for (const char* code : {"   0  printed", "   7  sent, not", "   8  not sent", "   9  stopped", "  10  sent, and nothing"})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

TEST(Decoder, TextCutsImagesAndStatusRequestsInAnySplit) {
    std::string job = "\x1b@\x1b" "a\x01Hello\n";
    // The length is given because the header contains zero bytes. Width 2 and height 3 announce 6
    // data bytes, exactly the next piece. Its last byte is another 0x10, right before the real
    // request, so only the count tells dots from command.
    job += std::string("\x1dv0\x00\x02\x00\x03\x00", 8);
    job += std::string("\x10\x04\x01\xff\x00\x10", 6);  // image data that looks like a request
    job += std::string("\x10\x04\x04", 3);               // a real request
    job += "Bye\n\x1dV\x42\x05";
    // Here split is the size of the pieces, not the place of a cut: 1 feeds byte by byte,
    // job.size() feeds everything at once.
    for (size_t split = 1; split <= job.size(); ++split) {
        sim::Decoder d;
        std::vector<int> asked;
        d.on_request = [&](const sim::Request& r) {
            if (r.kind == sim::Request::RealTimeStatus) asked.push_back(r.n);
        };
        for (size_t i = 0; i < job.size(); i += split)
            d.feed(reinterpret_cast<const uint8_t*>(job.data()) + i, std::min(split, job.size() - i));
        d.finish();
        ASSERT_EQ(d.lines(), (std::vector<std::string>{"Hello", "Bye"})) << split;
        ASSERT_EQ(d.images().size(), 1u);
        EXPECT_EQ(d.images()[0].widthBytes, 2u);
        EXPECT_EQ(d.images()[0].height, 3u);
        EXPECT_EQ(d.images()[0].bits.size(), 6u);
        // The DLE EOT 1 inside the picture must not be reported: the decoder knows where image
        // data ends.
        EXPECT_EQ(asked, std::vector<int>{4});
        EXPECT_EQ(d.cuts(), 1u);
        EXPECT_EQ(d.resets(), 1u);
    }
}

TEST(Decoder, RasterBecomesABottomUpOneBitBmp) {
    sim::Raster r;
    r.widthBytes = 1;
    r.height = 2;
    r.bits = {0x80, 0x01};
    auto bmp = sim::raster_to_bmp(r);
    // 62 is the 14-byte file header, the 40-byte info header and two 4-byte palette entries. The 8
    // are two rows of one byte, each padded to 4.
    ASSERT_EQ(bmp.size(), 62u + 8u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[10], 62);  // pixel data offset
    EXPECT_EQ(bmp[18], 8);   // width in dots
    EXPECT_EQ(bmp[28], 1);   // bits per pixel
    EXPECT_EQ(bmp[62], 0x01);  // last row first
    EXPECT_EQ(bmp[66], 0x80);
}

TEST(Raster, BandsDecodeBackToThePlane) {
    // 13 x 5 dots: widths that do not fill the last byte, bands that do not
    // divide the height.
    const unsigned w = 13, h = 5;
    std::vector<uint8_t> plane(w * h);
    // One byte per dot, every third one dark. As 13 is not a multiple of 3, the pattern shifts
    // from row to row, so neighbouring rows that were swapped would show.
    for (unsigned i = 0; i < plane.size(); ++i) plane[i] = (i * 7 % 3) == 0;
    // The 5 rows go out as 1+1+1+1+1, as 2+2+1, as one full band, and as one band shorter than the
    // limit of 24.
    for (unsigned band : {1u, 2u, 5u, 24u}) {
        auto job = cli::raster_bands(plane.data(), w, h, band);
        sim::Decoder d;
        d.feed(job.data(), job.size());
        ASSERT_EQ(d.images().size(), 1u) << "bands of one picture are one image";
        unsigned y = 0;
        for (const auto& img : d.images()) {
            ASSERT_EQ(img.widthBytes, 2u);
            for (unsigned r = 0; r < img.height; ++r, ++y)
                for (unsigned x = 0; x < 16; ++x) {
                    // The leftmost dot is the highest bit: x = 9 is 0x40 in the row's second byte.
                    const bool dot = img.bits[r * 2 + x / 8] & (0x80 >> (x % 8));
                    // Dots 13 to 15 only pad the second byte and must stay white; testing x < w
                    // first also keeps the lookup out of the next row.
                    EXPECT_EQ(dot, x < w && plane[y * w + x]) << band << " " << x << "," << y;
                }
        }
        EXPECT_EQ(y, h);
        // Text between two bands makes them two pictures.
        std::vector<uint8_t> two = job;
        two.push_back('x');
        two.push_back('\n');
        two.insert(two.end(), job.begin(), job.end());
        sim::Decoder d2;
        d2.feed(two.data(), two.size());
        EXPECT_EQ(d2.images().size(), 2u);
    }
    EXPECT_TRUE(cli::raster_bands(plane.data(), 0, h, 24).empty());
}

TEST(Raster, FitWidthKeepsTheAspect) {
    std::vector<uint8_t> rgba(1000 * 10 * 4);
    // Only the red channel is set, to the column divided by 4. Columns 0 to 999 give 0 to 249,
    // which fits a byte and tells where a sample came from.
    for (unsigned i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<uint8_t>(i / 4 % 1000 / 4);
    unsigned w, h;
    auto out = cli::fit_width(rgba.data(), 1000, 10, 576, &w, &h);
    EXPECT_EQ(w, 576u);
    // 10 x 576 / 1000 is 5.76, rounded to 6.
    EXPECT_EQ(h, 6u);
    ASSERT_EQ(out.size(), 576u * 6 * 4);
    // Output column 575 takes source column 575 x 1000 / 576 = 998, a plain pick without blending.
    EXPECT_EQ(out[575 * 4], rgba[(575 * 1000 / 576) * 4]);
    // A limit wider than the picture leaves its size alone; nothing is enlarged.
    out = cli::fit_width(rgba.data(), 1000, 10, 2000, &w, &h);
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(out.size(), rgba.size());
}

TEST(Decoder, APictureCutShortIsWrittenWithTheRowsThatArrived) {
    // The header claims 65535 x 65535 bytes; three bytes follow.
    const uint8_t job[] = {0x1D, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    sim::Decoder d;
    d.feed(job, sizeof job);
    d.finish();  // the job ends here
    ASSERT_EQ(d.images().size(), 1u);
    auto bmp = sim::raster_to_bmp(d.images()[0]);
    // Guards the header reads below. The three bytes that came are only the start of one
    // 65535-byte row, so the file has to be sized by what arrived, not by the header's claim of
    // about 4 GB.
    ASSERT_GE(bmp.size(), 62u);
    EXPECT_EQ(bmp[22] | (bmp[23] << 8), 1);  // one row, not 65535
    EXPECT_NE(d.summary().find("cut short"), std::string::npos);
}

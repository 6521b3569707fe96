// The platform-free bitmap code under the sanitizers: the threshold matrix,
// the gray formula, the dithering kernels against the formula, the packing,
// the BMP layout checks, the one-bit image and the join.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bmp_format.h"
#include "bitmap/raster.h"
#include "bitmap/raster_form.h"
#include "bitmap/shared_buffer.h"

namespace bmp = posio::bmp;
namespace raster = posio::raster;

namespace {

// The formula as the interface states it, computed by this program.
int expected_gray(int b0, int b1, int b2) { return static_cast<int>((b1 * 0.59 + b0 * 0.30) + b2 * 0.11); }

// The comparison yields 1 for a dot and 0 for none, and equality prints. For the pixel {255, 0, 0}
// the sum is 76.5, cut to 76, so threshold 76 gives 1 and threshold 75 gives 0.
std::uint8_t reference_dot(std::uint8_t t, const std::uint8_t* p) { return t >= expected_gray(p[0], p[1], p[2]); }

}  // namespace

// The two literal rows pin the order of the values, and the counts below pin the whole set, so a
// swapped or repeated entry elsewhere in the matrix shows up as well.
TEST(ThresholdMatrix, IsTheBayerMatrixWithOne254MovedIn) {
    const std::uint8_t row0[16] = {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170};
    const std::uint8_t row1[16] = {192, 64, 224, 96, 200, 72, 232, 104, 194, 66, 226, 98, 202, 74, 234, 106};
    EXPECT_EQ(0, std::memcmp(raster::kThreshold.v[0], row0, 16));
    EXPECT_EQ(0, std::memcmp(raster::kThreshold.v[1], row1, 16));
    int count[256] = {};
    for (auto& row : raster::kThreshold.v)
        for (std::uint8_t t : row) ++count[t];
    // The values 0 to 253 once each and 254 twice make 256 cells, the full 16 x 16. With no 255
    // among them, a pixel of gray 255 can never reach a threshold, so pure white stays free of
    // dots.
    for (int v = 0; v < 254; ++v) EXPECT_EQ(count[v], 1) << v;
    EXPECT_EQ(count[254], 2);
    EXPECT_EQ(count[255], 0);
    // The first index is the pixel column and the second the picture row, as the next test shows.
    // The two cells of 254 therefore belong to x = 7, y = 8 and x = 15, y = 0, which the gray 254
    // check in Dots32 relies on.
    EXPECT_EQ(raster::kThreshold.v[7][8], 254);
    EXPECT_EQ(raster::kThreshold.v[15][0], 254);
}

// Guards against a transposed lookup. For row 17 the first threshold must be v[0][1] = 128;
// reading the matrix the other way round would give v[1][0] = 192.
TEST(ThresholdMatrix, PixelColumnPicksTheMatrixRow) {
    std::uint8_t t[16];
    raster::thresholds_of_row(17, t);  // y mod 16 = 1
    for (int x = 0; x < 16; ++x) EXPECT_EQ(t[x], raster::kThreshold.v[x][1]);
}

// The gray values are written out as numbers rather than taken from expected_gray, so an error
// shared by both formulas would still be caught. The sum is done in floating point and then
// truncated, so the weights, the order of the additions and the lack of rounding all matter: equal
// bytes of 10 give 9, not 10.
TEST(Gray, KnownValues) {
    struct Case {
        std::uint8_t b0, b1, b2;
        int gray;
    } cases[] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {1, 1, 1, 0},  // the sum lies just below 1
                 {255, 0, 0, 76},  {0, 0, 255, 28},      {0, 255, 0, 150},
                 // Truncation of sums that land just below the integer.
                 {10, 10, 10, 9},  {128, 128, 128, 127}, {128, 128, 129, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(raster::gray_of(c.b0, c.b1, c.b2), c.gray) << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
}

// Every form of the kernels that read 3- and 4-byte pixels that this
// processor runs, and the ones the library uses.
struct ColourKernel {
    // Shown in failure messages, and also used by the colour sweep, which picks out the library's
    // own rows by the prefix "dots_row".
    std::string name;
    // Bytes from one pixel to the next, 3 or 4. The tests size their buffers with it, so a wrong
    // value here would make a kernel run past them.
    std::size_t bytes;
    // Called as row(pixels, count, the 16 thresholds of the row, dots out), and writes one byte
    // per pixel.
    raster::RowKernel row;
};
// Puts the library's two entry points first and then each variant the raster code lists, so the
// chosen form is tested both through its public name and directly. A new variant joins the tests
// below without a change here.
std::vector<ColourKernel> colour_kernels() {
    std::vector<ColourKernel> list = {{"dots_row32", 4, raster::dots_row32}, {"dots_row24", 3, raster::dots_row24}};
    std::size_t n = 0;
    const raster::RowVariant* v = raster::row_variants(&n);
    for (std::size_t i = 0; i < n; ++i)
        list.push_back({std::string(v[i].name) + " " + std::to_string(v[i].bitsPerPixel) + "-bit",
                        v[i].bitsPerPixel / 8, v[i].row});
    return list;
}
// Built once during static initialisation, before main runs the tests, so row_variants has to work
// that early too.
const std::vector<ColourKernel> kColourKernels = colour_kernels();

// Forms come in pairs, one kernel for 32 bits and one for 24, so the two counts must agree. A form
// added for one depth alone fails here.
TEST(DotsColour, EachDepthHasItsPlainAndItsFasterForms) {
    std::size_t n = 0;
    const raster::RowVariant* v = raster::row_variants(&n);
    // Indexed directly by bits per pixel, so 33 entries are needed for index 32 to be valid.
    int per[33] = {};
    for (std::size_t i = 0; i < n; ++i) ++per[v[i].bitsPerPixel];
    EXPECT_GE(per[32], 1);
    EXPECT_EQ(per[24], per[32]);
}

#if defined(__i386__) || defined(__x86_64__)

// What CPUID reports on processors of each kind, and the form the table
// gives each: every bit a form needs is tested, none of it taken from the
// others (a hypervisor may report AVX2 without AVX, or a system may not
// save the YMM registers).
namespace cpu {
constexpr std::uint32_t sse2 = 1u << 26;                                   // leaf 1 EDX
constexpr std::uint32_t sse3 = 1u << 0, ssse3 = 1u << 9, sse41 = 1u << 19, sse42 = 1u << 20, popcnt = 1u << 23,
                        osxsave = 1u << 27, avx = 1u << 28;                // leaf 1 ECX
constexpr std::uint32_t avx2 = 1u << 5;                                    // leaf 7 EBX
constexpr std::uint32_t avxVnni = 1u << 4;                                 // leaf 7.1 EAX
// Each later set includes the earlier one. The cases below add bits to these sets or mask single
// bits out, so that one missing feature is tested at a time.
constexpr std::uint32_t nehalem = sse3 | ssse3 | sse41 | sse42 | popcnt;
constexpr std::uint32_t sandyBridge = nehalem | osxsave | avx;

// The defaults describe an ordinary system: XCR0 = 7 has bits 0, 1 and 2 set, meaning x87, SSE and
// YMM state are saved. Passing 3 clears the YMM bit, and 0 stands for a system without XSAVE.
raster::CpuReport report(std::uint32_t maxLeaf, std::uint32_t ecx, std::uint32_t leaf7Ebx = 0,
                         std::uint64_t xcr0 = 7, std::uint32_t maxSubleaf = 0, std::uint32_t sub1Eax = 0) {
    // The initialiser is positional, so this order must follow the fields of CpuReport. SSE2 is
    // set in every report, as the lowest form in these tables needs it.
    return {maxLeaf, ecx, sse2, maxSubleaf, leaf7Ebx, 0, sub1Eax, xcr0};
}
}  // namespace cpu

// Runs the same two steps for a made-up processor as for a real one, report to feature bits and
// feature bits to form, without asking the CPU the test runs on. The choice for a newer processor
// can thus be tested on an older one.
const char* form_for(const raster::CpuReport& r, const char* forced = nullptr) {
    std::size_t n = 0;
    const raster::RowForm* const* forms = raster::row_forms(&n);
    return raster::choose_form(forms, n, raster::features_of(r), forced).name;
}

// Each case that lacks one requirement must drop to the next form that is fully covered. With a
// last leaf of 6, for example, the AVX2 bit of leaf 7 is set but must be ignored, so SSSE3 is
// expected; likewise the AVX-VNNI bit of subleaf 1 counts only when the last subleaf is at least
// 1.
TEST(RowForms, EachProcessorGetsTheFastestFormItFullyRuns) {
    struct Case {
        const char* what;
        raster::CpuReport report;
        const char* form;
    } cases[] = {
        {"nothing reported", cpu::report(0, cpu::nehalem), "SSE2"},
        {"SSE3 only (qemu64)", cpu::report(13, cpu::sse3), "SSE2"},
        {"SSSE3 (Core 2)", cpu::report(10, cpu::sse3 | cpu::ssse3), "SSSE3"},
        {"SSE4.2 (Nehalem)", cpu::report(11, cpu::nehalem), "SSSE3"},
        {"AVX, no AVX2 (Sandy Bridge)", cpu::report(13, cpu::sandyBridge), "SSSE3"},
        {"AVX2 (Haswell)", cpu::report(13, cpu::sandyBridge, cpu::avx2), "AVX2"},
        {"AVX2 without the AVX bit", cpu::report(13, cpu::nehalem | cpu::osxsave, cpu::avx2), "SSSE3"},
        {"AVX2, system without XSAVE", cpu::report(13, cpu::nehalem | cpu::avx, cpu::avx2, 0), "SSSE3"},
        {"AVX2, system saves no YMM", cpu::report(13, cpu::sandyBridge, cpu::avx2, 3), "SSSE3"},
        {"AVX2 without SSE4.2", cpu::report(13, cpu::sandyBridge & ~cpu::sse42, cpu::avx2), "SSSE3"},
        {"AVX2 without POPCNT", cpu::report(13, cpu::sandyBridge & ~cpu::popcnt, cpu::avx2), "SSSE3"},
        {"leaf 7 beyond the last leaf", cpu::report(6, cpu::sandyBridge, cpu::avx2), "SSSE3"},
        {"AVX-VNNI", cpu::report(13, cpu::sandyBridge, cpu::avx2, 7, 1, cpu::avxVnni), "AVX-VNNI"},
        {"AVX-VNNI bit beyond the last subleaf", cpu::report(13, cpu::sandyBridge, cpu::avx2, 7, 0, cpu::avxVnni),
         "AVX2"},
        {"AVX-VNNI without AVX2", cpu::report(13, cpu::sandyBridge, 0, 7, 1, cpu::avxVnni), "SSSE3"},
        {"AVX-VNNI, system saves no YMM", cpu::report(13, cpu::sandyBridge, cpu::avx2, 3, 1, cpu::avxVnni),
         "SSSE3"},
    };
    for (const auto& c : cases) EXPECT_STREQ(form_for(c.report), c.form) << c.what;
}

// A forced name is a request, not an override. A form the processor lacks (AVX-VNNI here), an
// unknown name, an empty one or one in the wrong case falls back to the normal choice, so forcing
// can never lead to an instruction the CPU does not have.
TEST(RowForms, AForcedFormRunsOnlyWhereTheProcessorHasItsFeatures) {
    const raster::CpuReport haswell = cpu::report(13, cpu::sandyBridge, cpu::avx2);
    struct Case {
        const char* forced;
        const char* form;
    } cases[] = {{nullptr, "AVX2"}, {"SSE2", "SSE2"}, {"SSSE3", "SSSE3"}, {"AVX2", "AVX2"},
                 {"AVX-VNNI", "AVX2"}, {"avx2", "AVX2"}, {"", "AVX2"}, {"plain", "AVX2"}};
    for (const auto& c : cases) EXPECT_STREQ(form_for(haswell, c.forced), c.form) << (c.forced ? c.forced : "none");
    // The fallback is the best form for this processor, not the one nearest to the request: AVX2
    // asked for on a CPU with SSE3 alone gives SSE2.
    EXPECT_STREQ(form_for(cpu::report(13, cpu::sse3), "AVX2"), "SSE2");
}

#endif

// This process: the library uses the form the table gives this processor
// (or the one POSIO_ROW_FORM forces), and lists every form it runs. The chosen form is printed for tests/bitmap/cpu_matrix.sh.
TEST(RowForms, TheChosenFormServesTheRowsOfThisProcess) {
    std::size_t nForms = 0, nVariants = 0;
    const raster::RowForm* const* forms = raster::row_forms(&nForms);
    const raster::RowVariant* v = raster::row_variants(&nVariants);
    const std::uint32_t features = raster::cpu_features();
    const char* forced = std::getenv(raster::kForceFormVariable);
    // Repeats the library's choice from the same inputs, so that the name it reports can be
    // checked against the rule and not just against itself.
    const raster::RowForm& chosen = raster::choose_form(forms, nForms, features, forced);
    std::printf("row form: %s (features %#x)\n", raster::row_form(), static_cast<unsigned>(features));
    EXPECT_STREQ(raster::row_form(), chosen.name);
    // An empty variable counts as unset. With a real name the test is stricter than choose_form:
    // falling back to another form is a failure here, because a run meant to test one form would
    // silently test a different one.
    if (forced && *forced) {
        EXPECT_STREQ(raster::row_form(), forced) << "this processor runs every form the tests force";
    }
    // Walks the forms from last to first, because the variants are listed in that opposite order.
    // The last form is taken whatever its needs, as it is the one left when nothing else fits.
    std::vector<std::string> runnable, listed;
    for (std::size_t i = nForms; i-- > 0;)
        if ((forms[i]->needs & ~features) == 0 || i == nForms - 1) runnable.push_back(forms[i]->name);
    // Steps by two because each form contributes its 32-bit kernel followed at once by its 24-bit
    // one, under the same name.
    for (std::size_t i = 0; i < nVariants; i += 2) {
        EXPECT_STREQ(v[i].name, v[i + 1].name);
        EXPECT_EQ(v[i].bitsPerPixel, 32u);
        EXPECT_EQ(v[i + 1].bitsPerPixel, 24u);
        listed.push_back(v[i].name);
    }
    // Compares order as well as content, so a runnable form that is missing, extra or out of place
    // fails.
    EXPECT_EQ(listed, runnable);
}

// Every colour, placed where the threshold equals its gray value (it must
// print) and where it is one less (it must not), through each kernel. The
// widest kernels take 32 pixels at a time with the 16 thresholds twice, so
// each group of 16 colours is tested as a row of 32 holding it twice: every
// colour passes through both halves of a block.
// Under an emulated processor (tests/bitmap/cpu_matrix.sh sets
// POSIO_SWEEP_CHOSEN_ONLY) only the library's rows, the chosen form, take
// the 2^24 colours: every form takes them natively, and all of them at
// qemu's pace would take minutes.
TEST(DotsColour, EveryColourFlipsExactlyAtItsGrayValue) {
    // Only the presence of the variable counts, not its value: setting it to 0 still shortens the
    // sweep.
    const bool chosenOnly = std::getenv("POSIO_SWEEP_CHOSEN_ONLY") != nullptr;
    for (const ColourKernel& k : kColourKernels) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It keeps
        // dots_row32 and dots_row24 and skips the variants.
        if (chosenOnly && k.name.rfind("dots_row", 0) != 0) continue;
        const std::size_t step = k.bytes;
        std::vector<std::uint8_t> px(step * 4096), row(step * 32), out(32);
        std::uint8_t at[16], below[16];
        long errors = 0;
        // 4096 blocks of 4096 colours make up all 2^24, with a buffer of just one block.
        for (std::uint32_t base = 0; base < (1u << 24); base += 4096) {
            for (std::uint32_t i = 0; i < 4096; ++i) {
                std::uint32_t c = base + i;
                px[step * i] = c & 255;
                px[step * i + 1] = (c >> 8) & 255;
                px[step * i + 2] = c >> 16;
                // The fourth byte must not affect the dot. A non-zero value exposes a 32-bit
                // kernel that adds it to the gray sum, which a zero would hide.
                if (step == 4) px[step * i + 3] = 0xA5;
            }
            for (std::uint32_t i = 0; i < 4096; i += 16) {
                for (int j = 0; j < 16; ++j) {
                    const std::uint8_t* p = &px[step * (i + j)];
                    int g = expected_gray(p[0], p[1], p[2]);
                    // Capped at 254, the highest value in the matrix. Gray 76 gives the pair 76
                    // and 75, which must print and not print. Gray 255 gets 254 in both rows and
                    // must print in neither.
                    at[j] = static_cast<std::uint8_t>(g > 254 ? 254 : g);
                    // Gray 0 has no threshold below it, so black is tested against 0 twice and
                    // must print both times. This is why the expected dots come from reference_dot
                    // and are not fixed at 1 and 0.
                    below[j] = static_cast<std::uint8_t>(g == 0 ? 0 : g - 1);
                }
                std::memcpy(row.data(), &px[step * i], step * 16);
                std::memcpy(row.data() + step * 16, &px[step * i], step * 16);
                for (const std::uint8_t* t : {at, below}) {
                    std::uint8_t expected[16];
                    for (int j = 0; j < 16; ++j) expected[j] = reference_dot(t[j], &px[step * (i + j)]);
                    k.row(row.data(), 32, t, out.data());
                    // Differences are summed and reported once per kernel. The sweep makes 2^26
                    // comparisons for each one, and an expectation for each dot would be slow and
                    // could flood the output.
                    for (int j = 0; j < 32; ++j) errors += out[j] != expected[j % 16];
                }
            }
        }
        EXPECT_EQ(errors, 0) << k.name;
    }
}

// Pixels read exactly from an exact-size buffer (the sanitizer sees a byte
// read past it) at every length and start, dots written only for the row.
TEST(DotsColour, RowsOfEveryLengthAndAlignmentMatchTheFormula) {
    // A fixed seed gives the same pixels on each run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    for (const ColourKernel& k : kColourKernels) {
        std::uint8_t t[16];
        // Lengths up to 70 cover rows shorter than a block of 32, exact multiples of it, and tails
        // after one or two blocks: 70 is 2 x 32 + 6. Length 0 must read and write nothing.
        for (std::size_t n = 0; n <= 70; ++n)
            for (std::size_t shift = 0; shift < 4; ++shift) {
                // The vector ends with the last pixel, leaving no slack. A kernel that loads a
                // whole 4 bytes for the last 3-byte pixel reads outside it, and the shift moves
                // the start through four alignments.
                std::vector<std::uint8_t> px(shift + k.bytes * n);
                for (auto& b : px) b = static_cast<std::uint8_t>(rng());
                // The row length doubles as the row number, so the thresholds change from length
                // to length.
                raster::thresholds_of_row(static_cast<std::uint32_t>(n), t);
                // One byte more than the row needs, filled with a value no kernel writes, to
                // reveal a store beyond the last dot.
                std::vector<std::uint8_t> out(n + 1, 0xEE);
                k.row(px.data() + shift, n, t, out.data());
                for (std::size_t x = 0; x < n; ++x)
                    ASSERT_EQ(out[x], reference_dot(t[x % 16], px.data() + shift + k.bytes * x))
                        << k.name << " " << n << " " << x;
                EXPECT_EQ(out[n], 0xEE) << k.name << " wrote past the row of " << n;
            }
    }
}

// A set bit is gray 255, a clear one gray 0, against any thresholds (255
// among them, which the matrix never holds), at every length and bit phase.
TEST(Dots1, RowsOfEveryLengthMatchTheFormula) {
    // The bits are sized to exactly (n + 7) / 8 bytes, so a kernel that fetches a wider word at
    // the end of the row leaves the buffer.
    std::mt19937 rng(11);
    for (std::size_t n = 0; n <= 70; ++n) {
        std::vector<std::uint8_t> bits((n + 7) / 8);
        for (auto& b : bits) b = static_cast<std::uint8_t>(rng());
        std::uint8_t t[16];
        // About a quarter of the thresholds are forced to 255, the one value at which a white
        // pixel still prints. Plain random bytes would hit it about once in 256 and leave that
        // case nearly untested.
        for (auto& v : t) v = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : rng());
        std::vector<std::uint8_t> out(n + 1, 0xEE);
        raster::dots_row1(bits.data(), n, t, out.data());
        for (std::size_t x = 0; x < n; ++x) {
            // The leftmost pixel is the top bit of its byte: x = 0 reads 0x80 and x = 7 reads
            // 0x01.
            const int gray = (bits[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            ASSERT_EQ(out[x], t[x % 16] >= gray ? 1 : 0) << n << " " << x;
        }
        EXPECT_EQ(out[n], 0xEE) << "wrote past the row of " << n;
    }
}

// A band is the rows of the plane it was cut from: the thresholds follow
// the picture's row number, not the band's.
TEST(Band, RowsFromTheMiddleMatchThePlane) {
    // The 37 pixels leave a tail after two groups of 16, and the 24-bit stride of 3 x 37 + 1 = 112
    // holds a padding byte, so a kernel that assumes packed rows goes wrong from the second row
    // on.
    std::mt19937 rng(5);
    const std::uint32_t w = 37, h = 40;
    struct Case {
        unsigned bits;
        std::size_t stride;
    } cases[] = {{32, 4 * w}, {24, 3 * w + 1}, {1, 8}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> rows(c.stride * h);
        for (auto& b : rows) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> plane(w * h), band(w * h, 0xEE);
        ASSERT_TRUE(raster::dots_band(c.bits, rows.data(), c.stride, w, 0, h, plane.data()));
        // Bands of 7 rows start at 0, 7, 14, 21, 28 and 35, which are matrix rows 0, 7, 14, 5, 12
        // and 3. Thresholds restarted at each band would match in the first band alone.
        for (std::uint32_t top = 0; top < h; top += 7) {
            // The last band is short: 40 rows leave 5 after five bands of 7.
            const std::uint32_t n = h - top < 7 ? h - top : 7;
            // The pixel and dot pointers are already moved down to the band, while top is passed
            // just to select the thresholds. Adding top to the pointers inside dots_band as well
            // would shift the rows twice.
            ASSERT_TRUE(raster::dots_band(c.bits, rows.data() + top * c.stride, c.stride, w, top, n, &band[top * w]));
        }
        EXPECT_EQ(band, plane) << c.bits << " bits";
    }
    // A depth without a kernel must be refused before anything is written, so the caller's dot
    // stays 0xEE.
    std::uint8_t out = 0xEE;
    EXPECT_FALSE(raster::dots_band(8, &out, 1, 1, 0, 1, &out));
    EXPECT_EQ(out, 0xEE);
}

// Rows are rounded to whole bytes first and then to the alignment. Seven 24-bit pixels take 21
// bytes, which become 22 for alignment 2 and 24 for alignment 4; 17 one-bit pixels take 3 bytes,
// which become 4.
TEST(RowBytes, DeviceRowsAlignTo2AndIndependentOnesTo4) {
    EXPECT_EQ(raster::gdi_row_bytes(7, 24), 22u);
    EXPECT_EQ(raster::dib_row_bytes(7, 24), 24u);
    EXPECT_EQ(raster::gdi_row_bytes(7, 1), 2u);
    EXPECT_EQ(raster::dib_row_bytes(7, 1), 4u);
    EXPECT_EQ(raster::gdi_row_bytes(17, 1), 4u);
    EXPECT_EQ(raster::gdi_row_bytes(5, 32), 20u);
    EXPECT_EQ(raster::dib_row_bytes(5, 32), 20u);
    EXPECT_EQ(raster::gdi_row_bytes(0x7FFFFFFF, 32), 0xFFFFFFFCu) << "no overflow on the way";
}

// The dots in a tile are the thresholds at or above the gray. For gray 128 these are 128 to 253,
// which is 126 cells, plus the two of 254, so 128 in all.
TEST(Dots32, UniformGrayPrintsItsShareOfEachTile) {
    struct Case {
        std::uint8_t b0, b1, b2;
        int gray, dots;
    } cases[] = {{0, 0, 0, 0, 256}, {128, 128, 129, 128, 128}, {255, 255, 255, 255, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(expected_gray(c.b0, c.b1, c.b2), c.gray);
        std::vector<std::uint8_t> px(4 * 32 * 32), out(32 * 32);
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = c.b0, px[i + 1] = c.b1, px[i + 2] = c.b2;
        raster::dots_plane32(px.data(), 32, 32, out.data());
        int count = 0;
        // Counts the top left 16 x 16 tile of the 32 x 32 plane. The loop after it shows that the
        // other three are copies.
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) count += out[y * 32 + x];
        EXPECT_EQ(count, c.dots) << "gray " << c.gray;
        // Maps each dot to the same place in the first tile: i = 529 is x = 17, y = 16 and is
        // compared with x = 1, y = 0.
        for (std::uint32_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], out[(i / 32 % 16) * 32 + i % 16]) << "tiles differ at " << i;
    }
    // Gray 254: (254, 254, 255) sums to 254.11.
    std::vector<std::uint8_t> px(4 * 32 * 32), out(32 * 32);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 254, px[i + 1] = 254, px[i + 2] = 255;
    ASSERT_EQ(expected_gray(254, 254, 255), 254);
    raster::dots_plane32(px.data(), 32, 32, out.data());
    // At gray 254 just the two cells holding 254 print, so the plane has eight dots, two in each
    // of its four tiles. This also checks where the second 254 sits, through the kernels and not
    // through the table.
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const bool dot = (x % 16 == 7 && y % 16 == 8) || (x % 16 == 15 && y % 16 == 0);
            EXPECT_EQ(out[y * 32 + x], dot) << x << "," << y;
        }
}

TEST(Dots1, SetBitsAreWhiteMostSignificantFirst) {
    // The rows are opposites: white then black, and black then white. The matrix holds 0 to 254,
    // so white never prints and black always does, and the expected dots need no thresholds.
    const std::uint8_t rows[2][4] = {{0x80, 0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF, 0xFF}};
    std::uint8_t out[2 * 20];
    raster::dots_plane1(&rows[0][0], 20, 2, 4, out);
    EXPECT_EQ(out[0], 0);
    for (int x = 1; x < 20; ++x) EXPECT_EQ(out[x], 1) << x;
    EXPECT_EQ(out[20], 1);
    for (int x = 1; x < 20; ++x) EXPECT_EQ(out[20 + x], 0) << x;
}

TEST(Dots24, ReadsThreeBytesPerPixelWithTheRowStride) {
    // Two rows of 5 pixels, 16 bytes apart; the padding would print if read.
    std::uint8_t rows[32];
    // Zero bytes are black, which prints at any threshold, so a kernel that steps 15 bytes instead
    // of the 16-byte stride takes padding for pixel data in the second row.
    std::memset(rows, 0, sizeof rows);
    const std::uint8_t pixels[2][5][3] = {{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {1, 1, 1}, {255, 255, 255}},
                                          {{128, 128, 128}, {20, 200, 90}, {255, 255, 255}, {0, 0, 0}, {9, 9, 9}}};
    // Copies the 15 bytes of 5 pixels and leaves the 16th byte of each row as padding.
    for (int y = 0; y < 2; ++y) std::memcpy(rows + 16 * y, pixels[y], 15);
    std::uint8_t out[10];
    raster::dots_plane24(rows, 5, 2, 16, out);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(out[5 * y + x], reference_dot(raster::kThreshold.v[x][y], pixels[y][x])) << x << "," << y;
}

TEST(Pack, RowsOfEveryWidthMatchTheBitRule) {
    std::mt19937 rng(3);
    for (std::uint32_t width = 0; width <= 200; ++width) {
        // Width 0 is included: the row then has no bytes and pack_row must write nothing, which
        // the guard byte confirms.
        std::vector<std::uint8_t> plane(width);
        // Any non-zero value is black, not only 1.
        for (auto& b : plane) b = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(1 + rng() % 255);
        // Whole bytes first, then up to a multiple of 4: width 32 gives 4 bytes, width 33 needs 5
        // and gives 8.
        const std::uint32_t rowBytes = ((width + 7) / 8 + 3) & ~3u;
        std::vector<std::uint8_t> row(rowBytes + 1, 0xEE);
        raster::pack_row(plane.data(), width, rowBytes, row.data());
        // Goes through the padding bits too. A bit is set just where a pixel inside the width is
        // 0, so all bits past the width must come out clear instead of keeping the 0xEE from
        // before.
        for (std::uint32_t x = 0; x < rowBytes * 8; ++x) {
            const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(bit, x < width && plane[x] == 0) << "width " << width << " bit " << x;
        }
        EXPECT_EQ(row[rowBytes], 0xEE) << "wrote past the row of width " << width;
    }
}

TEST(Pack, PlaneIsStoredBottomUp) {
    // The CreateSingleBitmap(10, 2) case: the first two pixels white.
    std::uint8_t plane[20] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0};
    std::uint8_t rows[8];
    std::memset(rows, 0xEE, sizeof rows);
    raster::pack_plane(plane, 10, 2, 4, rows);
    // The second plane row comes first. Its one white pixel is x = 9, bit 6 of the second byte,
    // hence 0x00 0x40; the first row has x = 0 and 1 white, hence 0xC0. Two zero bytes fill each
    // row up to 4.
    const std::uint8_t expected[8] = {0x00, 0x40, 0, 0, 0xC0, 0x00, 0, 0};
    EXPECT_EQ(0, std::memcmp(rows, expected, 8));
}

// ---- the file format -----------------------------------------------------

namespace {

// A DIB of the given header fields, colour table and row bytes.
std::vector<std::uint8_t> make_dib(std::int32_t width, std::int32_t height, std::uint16_t bits,
                                   std::uint32_t clrUsed, std::uint32_t tableEntries, std::uint32_t rowBytes,
                                   std::uint32_t biSize = 40, std::uint32_t compression = 0,
                                   std::uint32_t sizeImage = 0) {
    // The space for the table and rows comes from tableEntries and rowBytes, not from the header
    // fields, so a test can build a header that claims more than the buffer holds. The fields are
    // written up to biClrUsed even when biSize is 12, so such a call needs enough rowBytes to make
    // room for them.
    std::vector<std::uint8_t> d(biSize + 4 * tableEntries + rowBytes, 0);
    bmp::put32(&d[bmp::ih::biSize], biSize);
    bmp::put32(&d[bmp::ih::biWidth], static_cast<std::uint32_t>(width));
    bmp::put32(&d[bmp::ih::biHeight], static_cast<std::uint32_t>(height));
    bmp::put16(&d[bmp::ih::biPlanes], 1);
    bmp::put16(&d[bmp::ih::biBitCount], bits);
    bmp::put32(&d[bmp::ih::biCompression], compression);
    bmp::put32(&d[bmp::ih::biSizeImage], sizeImage);
    bmp::put32(&d[bmp::ih::biClrUsed], clrUsed);
    return d;
}

// Shortens a finished DIB while its header keeps the old claims, which is how the truncated files
// below are made.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
}

}  // namespace

TEST(Header, ColourCountsSizesAndRowWidths) {
    struct Case {
        std::uint16_t bits;
        std::int32_t width;
        std::uint32_t clrUsed, colours, widthBytes;
    } cases[] = {
        {1, 1, 0, 2, 4},    {1, 33, 0, 2, 8},  {4, 3, 0, 16, 4},  {4, 3, 5, 5, 4},   {8, 5, 0, 256, 8},
        {24, 5, 0, 0, 16},  {32, 5, 0, 0, 8},  {16, 4, 0, 0, 4},  {2, 5, 0, 0, 8},   {0, 5, 0, 0, 8},
        {9, 1, 0, 0, 4},    {8, 4, 17, 17, 4},
    };
    // A non-zero biClrUsed replaces the count the depth implies, as 4 bits with 5 colours shows.
    // The row widths expect one byte per pixel for depths other than 1, 4 and 24, so 32 bits at
    // width 5 gives 8, the same as 8 bits. Layout checks below depend on this.
    for (const auto& c : cases) {
        auto d = make_dib(c.width, 1, c.bits, c.clrUsed, 0, 0);
        EXPECT_EQ(bmp::number_of_colors(d.data()), c.colours) << c.bits << " bits";
        EXPECT_EQ(bmp::dib_width_bytes(d.data()), c.widthBytes) << c.bits << " bits, width " << c.width;
    }
    auto d = make_dib(5, 5, 24, 0, 0, 0);
    EXPECT_EQ(bmp::image_size(d.data()), 600u);
    // A non-zero biSizeImage is returned as it stands and replaces the computed value; 80 is what
    // five rows of 16 bytes take.
    bmp::put32(&d[bmp::ih::biSizeImage], 80);
    EXPECT_EQ(bmp::image_size(d.data()), 80u);
}

TEST(Header, CoreColourCountReadsOffset10) {
    struct Case {
        std::uint16_t bits, colours;
    } cases[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}, {0, 0}, {2, 0}};
    for (const auto& c : cases) {
        // The array is exactly the 12 bytes of a core header, so reading the depth from its place
        // in the longer info header, offset 14, would leave the array.
        std::uint8_t h[12] = {};
        bmp::put16(h + 10, c.bits);
        EXPECT_EQ(bmp::core_num_colors(h), c.colours) << c.bits;
    }
}

TEST(Layout, AcceptsWhatTheFileHolds) {
    bmp::DibLayout l;
    // 4-bit, biClrUsed 5: the rows start 20 bytes after the info header.
    auto four = make_dib(3, 2, 4, 5, 5, 8);
    // The rows begin after the 40-byte header and 5 entries of 4 bytes, at 60. Three 4-bit pixels
    // need 2 bytes, rounded to 4, so two rows fill the 8 bytes exactly.
    ASSERT_TRUE(bmp::layout_dib(four.data(), four.size(), &l));
    EXPECT_EQ(l.colors, 5u);
    EXPECT_EQ(l.dataOffset, 60u);
    EXPECT_EQ(l.dataSize, 8u);
    // A gap before the rows counts as row bytes.
    auto gap = make_dib(3, 2, 24, 0, 0, 16 + 10);
    // Two rows of 3 pixels at 24 bits need 2 x 12 = 24 bytes and 26 are there. The data size is
    // all that follows the table, not the size the rows need.
    ASSERT_TRUE(bmp::layout_dib(gap.data(), gap.size(), &l));
    EXPECT_EQ(l.dataOffset, 40u);
    EXPECT_EQ(l.dataSize, 26u);
    // Top-down rows, a V5 header, compressed rows shorter than the image.
    auto topDown = make_dib(3, -2, 24, 0, 0, 24);
    // The sign of the height gives only the row order, so -2 needs the same 24 bytes as 2.
    EXPECT_TRUE(bmp::layout_dib(topDown.data(), topDown.size(), &l));
    auto v5 = make_dib(5, 3, 32, 0, 0, 60, 124, 3, 60);
    // The offset follows biSize and not a fixed 40, so a 124-byte header puts the rows at 124.
    ASSERT_TRUE(bmp::layout_dib(v5.data(), v5.size(), &l));
    EXPECT_EQ(l.dataOffset, 124u);
    auto rle = make_dib(100, 100, 8, 0, 256, 10, 40, 1, 10);
    // Uncompressed, 100 x 100 pixels at 8 bits would need 10000 bytes. For compressed data
    // biSizeImage is the size that must fit, and here it is 10, exactly what the buffer holds.
    EXPECT_TRUE(bmp::layout_dib(rle.data(), rle.size(), &l));
    auto empty = make_dib(0, 0, 1, 0, 2, 0);
    EXPECT_TRUE(bmp::layout_dib(empty.data(), empty.size(), &l));
    // 2 bits with rows as long as GetDibWidthBytes says.
    auto two = make_dib(5, 3, 2, 0, 0, 24);
    EXPECT_TRUE(bmp::layout_dib(two.data(), two.size(), &l));
    EXPECT_EQ(bmp::dib_width_bytes(two.data()) * 3, l.dataSize);
}

// Rows of no bytes: nothing is written and the call returns at once, also
// for the largest height (it used to visit every empty row).
TEST(Pack, RowsOfNoBytesReturnAtOnce) {
    raster::pack_plane(nullptr, 0, 0xFFFFFFFFu, 0, nullptr);
    std::uint8_t row = 0xEE;
    raster::pack_plane(nullptr, 0, 1, 0, &row);
    EXPECT_EQ(row, 0xEE);
}

TEST(Layout, RefusesHeadersThatClaimMoreThanTheFileHolds) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> dib;
    } cases[] = {
        {"nothing after the file header", {}},
        {"half an info header", cut(make_dib(1, 1, 24, 0, 0, 4), 20)},
        {"a core header", make_dib(1, 1, 24, 0, 0, 40, 12)},
        {"info header past the end", cut(make_dib(1, 1, 24, 0, 0, 4, 124), 100)},
        {"colour table past the end", make_dib(2, 1, 8, 0, 100, 4)},
        {"biClrUsed past the end", make_dib(2, 1, 8, 0x40000000, 0, 4)},
        {"biClrUsed that wraps", make_dib(2, 1, 8, 0xFFFFFFFF, 0, 4)},
        {"rows past the end", make_dib(5, 3, 24, 0, 0, 47)},
        {"top-down rows past the end", make_dib(5, -3, 24, 0, 0, 47)},
        {"huge rows", make_dib(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0, 16)},
        {"biSizeImage past the end", make_dib(100, 100, 8, 0, 256, 10, 40, 1, 11)},
        {"negative width", make_dib(-5, 3, 24, 0, 0, 48)},
        {"no bits per pixel", make_dib(5, 3, 0, 0, 0, 48)},
        {"no bits per pixel, compressed", make_dib(5, 3, 0, 0, 0, 48, 40, 4, 48)},
        // 2 bits: 4 bytes a row by the format, 8 by GetDibWidthBytes.
        {"rows shorter than GetDibWidthBytes says", make_dib(5, 3, 2, 0, 0, 12)},
    };
    // Most cases miss by little or depend on wide arithmetic. Three rows of 16 bytes need 48 where
    // 47 are present, and a biClrUsed of 0x40000000 times 4 becomes 0 in 32 bits, which would pass
    // as an empty table. The first case has no bytes at all, so the size must be checked before
    // any field is read.
    for (auto& c : cases) {
        bmp::DibLayout l;
        EXPECT_FALSE(bmp::layout_dib(c.dib.data(), c.dib.size(), &l)) << c.what;
    }
    // The whole-file form also wants the signature and the 14 bytes.
    bmp::DibLayout l;
    std::vector<std::uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    auto dib = make_dib(1, 1, 24, 0, 0, 4);
    file.insert(file.end(), dib.begin(), dib.end());
    // Apart from the signature, the 14 bytes are all zero and the file is still accepted, so the
    // size and offset fields of the file header do not decide the layout.
    EXPECT_TRUE(bmp::layout_file(file.data(), file.size(), &l));
    // One byte short of a file header: the length has to be tested before the rest is located.
    EXPECT_FALSE(bmp::layout_file(file.data(), 13, &l));
    file[1] = 'A';
    EXPECT_FALSE(bmp::layout_file(file.data(), file.size(), &l));
}

TEST(SingleBitmap, SizesAndHeaders) {
    struct Case {
        std::int32_t w, h;
        std::uint32_t rowBytes, pixSize, dibSize;
    } cases[] = {{10, 2, 4, 8, 56}, {8, 1, 4, 4, 52}, {33, 3, 8, 24, 72}, {5, 0, 4, 0, 48}, {0, 5, 0, 0, 48}};
    // The DIB size is 40 for the header, 8 for the two colours, and the rows. Width 33 needs 5
    // bytes, rounded to 8, so three rows take 24 and the total is 72. A side of 0 is valid and
    // leaves just the 48 bytes.
    for (const auto& c : cases) {
        bmp::SingleSizes s;
        ASSERT_TRUE(bmp::single_sizes(c.w, c.h, &s)) << c.w << "x" << c.h;
        EXPECT_EQ(s.rowBytes, c.rowBytes);
        EXPECT_EQ(s.pixSize, c.pixSize);
        EXPECT_EQ(s.dibSize, c.dibSize);
    }
    bmp::SingleSizes s;
    EXPECT_FALSE(bmp::single_sizes(-1, 2, &s));
    EXPECT_FALSE(bmp::single_sizes(2, -1, &s));
    // Rows of 0x10000000 bytes times 0x7FFFFFFF rows do not fit in 32 bits, so this must be
    // refused and not return a wrapped size.
    EXPECT_FALSE(bmp::single_sizes(0x7FFFFFFF, 0x7FFFFFFF, &s));

    ASSERT_TRUE(bmp::single_sizes(10, 2, &s));
    std::uint8_t fh[14], dib[48];
    bmp::write_single_headers(10, 2, s, fh, dib);
    // 70 is the whole file, 14 + 56, and 62 is where the rows start, 14 + 40 + 8.
    const std::uint8_t fileHeader[14] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(fh, fileHeader, 14));
    // Fields are little-endian: width 10, height 2, one plane, 1 bit, 8 row bytes, two colours.
    // Entry 0 of the table is black and entry 1 white, which fits pack_row, where a set bit means
    // a white pixel.
    const std::uint8_t info[48] = {40, 0, 0, 0, 10, 0,   0,   0,   2,   0,    0,    0,    1, 0, 1, 0,
                                   0,  0, 0, 0, 8,  0,   0,   0,   0xC4, 0x0E, 0,    0,    0xC4, 0x0E, 0, 0,
                                   2,  0, 0, 0, 0,  0,   0,   0,   0,   0,    0,    0,    255, 255, 255, 0};
    EXPECT_EQ(0, std::memcmp(dib, info, 48));
}

TEST(Join, SizesHeightAndRowOrder) {
    // Upper image 2 rows of 0xAA, lower image 3 rows of 0xBB, 4 bytes each.
    auto a = make_dib(20, 2, 1, 2, 2, 8, 40, 0, 8);
    auto b = make_dib(20, 3, 1, 2, 2, 12);
    // The rows start at 48, after the 40-byte header and two table entries of 4 bytes.
    std::memset(&a[48], 0xAA, 8);
    std::memset(&b[48], 0xBB, 12);
    bmp::JoinPlan plan;
    ASSERT_TRUE(bmp::plan_join(a.data(), 48, 8, b.data(), 12, &plan));
    // One header and table of 48 bytes followed by the rows of both images, 8 + 12.
    EXPECT_EQ(plan.newSize, 68u);
    std::vector<std::uint8_t> out(plan.newSize);
    bmp::write_join(plan, a.data(), 8, &b[48], 12, out.data());
    EXPECT_EQ(bmp::get32s(&out[bmp::ih::biHeight]), 5);
    EXPECT_EQ(bmp::get32(&out[bmp::ih::biSizeImage]), 20u);
    // Bottom-up rows are stored from the lowest up, so the lower image's 12 bytes go first and the
    // upper image's 8 follow. Swapping them would put the images in the wrong order on the page.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[48 + i], 0xBB);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(out[48 + i], 0xAA);
    EXPECT_EQ(0, std::memcmp(out.data() + 40, a.data() + 40, 8)) << "the colour table is the upper image's";

    // A biSizeImage of 0 stays 0.
    auto z = make_dib(20, 2, 1, 2, 2, 8);
    // Writes into the same buffer again. It still has the 20 from the join above in biSizeImage,
    // so the 0 checked below must really have been written.
    ASSERT_TRUE(bmp::plan_join(z.data(), 48, 8, b.data(), 12, &plan));
    bmp::write_join(plan, z.data(), 8, &b[48], 12, out.data());
    EXPECT_EQ(bmp::get32(&out[bmp::ih::biSizeImage]), 0u);
}

TEST(Join, TopDownImagesKeepTheOtherBelow) {
    auto a = make_dib(20, -2, 1, 2, 2, 8, 40, 0, 8);
    auto b = make_dib(20, -3, 1, 2, 2, 12);
    std::memset(&a[48], 0xAA, 8);
    std::memset(&b[48], 0xBB, 12);
    bmp::JoinPlan plan;
    ASSERT_TRUE(bmp::plan_join(a.data(), 48, 8, b.data(), 12, &plan));
    std::vector<std::uint8_t> out(plan.newSize);
    bmp::write_join(plan, a.data(), 8, &b[48], 12, out.data());
    // The heights add with their sign, -2 + -3 = -5, so the result stays top-down.
    EXPECT_EQ(bmp::get32s(&out[bmp::ih::biHeight]), -5);
    // In a top-down image the first stored row is the top one, so here the upper image's rows
    // lead, the reverse of the bottom-up case.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[48 + i], 0xAA) << "the upper image's rows are read first";
    for (int i = 8; i < 20; ++i) EXPECT_EQ(out[48 + i], 0xBB);
}

TEST(Join, RefusesRowsOfAnotherShape) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> a, b;
    } cases[] = {
        {"widths 100 and 101", make_dib(100, 1, 1, 2, 2, 16), make_dib(101, 1, 1, 2, 2, 16)},
        {"depths 1 and 8", make_dib(16, 1, 1, 2, 2, 4), make_dib(16, 1, 8, 0, 256, 16)},
        {"top-down and bottom-up", make_dib(16, -1, 24, 0, 0, 48), make_dib(16, 1, 24, 0, 0, 48)},
        {"heights past 32 bits", make_dib(1, 0x7FFFFFFF, 24, 0, 0, 4), make_dib(1, 1, 24, 0, 0, 4)},
    };
    // Widths 100 and 101 both round to rows of 16 bytes, so comparing row lengths is not enough:
    // the widths themselves must match. In the last case 0x7FFFFFFF + 1 does not fit the signed
    // height field.
    for (auto& c : cases) {
        bmp::JoinPlan plan;
        // The head is passed as 40 bytes in each case, so where there is a colour table it counts
        // as row bytes here.
        EXPECT_FALSE(bmp::plan_join(c.a.data(), 40, static_cast<std::uint32_t>(c.a.size() - 40), c.b.data(),
                                    static_cast<std::uint32_t>(c.b.size() - 40), &plan))
            << c.what;
    }
}

// A new buffer starts with one holder, its creator. Each shared_retain must be paired with one
// shared_release, and the bytes stay usable until the count reaches zero.
TEST(SharedBuffer, LastHolderReleases) {
    std::uint8_t* p = bmp::shared_alloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bmp::shared_holders(p), 1u);
    bmp::shared_retain(p);
    EXPECT_EQ(bmp::shared_holders(p), 2u);
    // Fills all 10 bytes while two holders exist. If the count were kept inside the caller's
    // bytes, this would destroy it and the next check would fail.
    std::memset(p, 1, 10);
    bmp::shared_release(p);
    EXPECT_EQ(bmp::shared_holders(p), 1u);
    bmp::shared_release(p);  // freed: the sanitizer reports a second release
    // Null is accepted by release and counts as having no holders, so callers need no test of
    // their own before cleaning up.
    bmp::shared_release(nullptr);
    EXPECT_EQ(bmp::shared_holders(nullptr), 0u);
    // An empty buffer still has a real address, which lets callers tell it from a failed
    // allocation, and it has to be released like any other.
    std::uint8_t* empty = bmp::shared_alloc(0);
    EXPECT_NE(empty, nullptr);
    bmp::shared_release(empty);
}

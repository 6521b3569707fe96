// The forms of the 32- and 24-bit row kernels, one per instruction set.
// Each form lives in a file of its own (raster_<form>.cpp), compiled with
// its instruction set's -m flags and nothing wider; everything in such a
// file has internal linkage except its one table entry below, so no code
// built for a wider set can stand in for code of a narrower one (an inline
// function of external linkage would be merged across the files by the
// linker, in any one of its builds). raster_forms.cpp holds the table, in
// priority order, and chooses once. Pure: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/raster.h"

namespace posio::raster {

// Processor and system features a form's code may use, as the dispatch
// tests them (raster_forms.cpp) and as the compiler announces them.
enum Feature : std::uint32_t {
    kSse2 = 1u << 0,
    kSse3 = 1u << 1,
    kSsse3 = 1u << 2,
    kSse41 = 1u << 3,
    kSse42 = 1u << 4,  // CRC32 is part of it
    kPopcnt = 1u << 5,
    kAvx = 1u << 6,
    // The system saves the XMM and YMM registers: CPUID's OSXSAVE bit and
    // XCR0 bits 1 and 2. AVX code without it faults.
    kYmmState = 1u << 7,
    kAvx2 = 1u << 8,
    kAvxVnni = 1u << 9,
    // Sets no form uses. Compiling a form's file with one of them is an
    // error (below), since no form's table entry asks for them.
    kFma = 1u << 16,
    kF16c = 1u << 17,
    kBmi = 1u << 18,
    kLzcnt = 1u << 19,
    kMovbe = 1u << 20,
    kAvx512 = 1u << 21,
    kOther = 1u << 22,  // any other set the compiler was given
};

// One form: its name, the features it needs (all of them), and its rows.
struct RowForm {
    const char* name;
    std::uint32_t needs;
    RowKernel row32;
    RowKernel row24;
};

// The forms' table entries; each is defined by its own file, the x86 ones
// only in x86 builds (raster_forms.cpp knows which).
extern const RowForm kFormPlain;    // no vector code (builds without SSE2)
extern const RowForm kFormSse2;
extern const RowForm kFormSsse3;
extern const RowForm kFormAvx2;
extern const RowForm kFormAvxVnni;

// What CPUID and XGETBV report, as far as the choice reads them. Fields of
// leaves beyond maxLeaf (or subleaves beyond leaf7MaxSubleaf) are ignored;
// xcr0 only counts when OSXSAVE is set.
struct CpuReport {
    std::uint32_t maxLeaf;
    std::uint32_t leaf1Ecx, leaf1Edx;
    std::uint32_t leaf7MaxSubleaf, leaf7Ebx, leaf7Ecx;
    std::uint32_t leaf7Sub1Eax;
    std::uint64_t xcr0;
};

// The features of a report (every bit each feature needs, no more).
std::uint32_t features_of(const CpuReport& cpu);

// This processor's features (0 on processors other than x86).
std::uint32_t cpu_features();

// The forms in priority order (the fastest first), count of them in *count.
const RowForm* const* row_forms(std::size_t* count);

// The first form of the table whose needs the features cover; forced, when
// it names one of those forms, picks it instead (a name of a form the
// features do not cover, or of none, is ignored: a forced form never runs
// on a processor without its features).
const RowForm& choose_form(const RowForm* const* forms, std::size_t count, std::uint32_t features,
                           const char* forced);

// The name of the environment variable that forces a form for tests.
constexpr const char kForceFormVariable[] = "POSIO_ROW_FORM";

namespace {

// The features the compiler may use in the file that includes this: a form
// asserts that they are its needs exactly.
constexpr std::uint32_t compiled_features() {
    std::uint32_t f = 0;
#if defined(__SSE2__)
    f |= kSse2;
#endif
#if defined(__SSE3__)
    f |= kSse3;
#endif
#if defined(__SSSE3__)
    f |= kSsse3;
#endif
#if defined(__SSE4_1__)
    f |= kSse41;
#endif
#if defined(__SSE4_2__) || defined(__CRC32__)
    f |= kSse42;
#endif
#if defined(__POPCNT__)
    f |= kPopcnt;
#endif
#if defined(__AVX__)
    f |= kAvx | kYmmState;
#endif
#if defined(__XSAVE__)
    f |= kYmmState;  // XSAVE instructions want OSXSAVE, which kYmmState tests
#endif
#if defined(__AVX2__)
    f |= kAvx2;
#endif
#if defined(__AVXVNNI__)
    f |= kAvxVnni;
#endif
#if defined(__FMA__) || defined(__FMA4__)
    f |= kFma;
#endif
#if defined(__F16C__)
    f |= kF16c;
#endif
#if defined(__BMI__) || defined(__BMI2__) || defined(__TBM__)
    f |= kBmi;
#endif
#if defined(__LZCNT__) || defined(__ABM__)
    f |= kLzcnt;
#endif
#if defined(__MOVBE__)
    f |= kMovbe;
#endif
#if defined(__AVX512F__) || defined(__AVX512VL__) || defined(__AVX512BW__) || defined(__AVX10_1__)
    f |= kAvx512;
#endif
#if defined(__AES__) || defined(__PCLMUL__) || defined(__SHA__) || defined(__ADX__) || defined(__RDRND__) || \
    defined(__RDSEED__) || defined(__VAES__) || defined(__VPCLMULQDQ__) || defined(__GFNI__) || defined(__SSE4A__)
    f |= kOther;
#endif
    return f;
}

// The gray formula, in each form for its rare exact decision and in
// raster.cpp's gray_of. Always inlined: no out-of-line copy built with one
// form's flags exists for another to call.
__attribute__((always_inline)) inline int gray_formula(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    const double g = (b1 * 0.59 + b0 * 0.30) + b2 * 0.11;
    return static_cast<int>(g);
}

__attribute__((always_inline)) inline std::uint8_t dot_of(std::uint8_t threshold, int gray) {
    return threshold >= gray ? 1 : 0;
}

}  // namespace

}  // namespace posio::raster

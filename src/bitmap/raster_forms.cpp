// The table of row forms, in priority order, and the one choice among them
// (the shape of simdjson's implementation list): the first form whose
// needs this processor and system meet, unless POSIO_ROW_FORM names
// another that they meet.
#include <cstdlib>
#include <cstring>

#include "bitmap/raster_form.h"

#if defined(__i386__) || defined(__x86_64__)
#define POSIO_X86_FORMS 1
#include <cpuid.h>
#else
#define POSIO_X86_FORMS 0
#endif

namespace posio::raster {

namespace {

const RowForm* const kForms[] = {
#if POSIO_X86_FORMS
    &kFormAvxVnni, &kFormAvx2, &kFormSsse3,
#endif
#if defined(__SSE2__)
    &kFormSse2,
#else
    &kFormPlain,
#endif
};
constexpr std::size_t kFormCount = sizeof kForms / sizeof kForms[0];

bool has(std::uint32_t reg, unsigned bit) { return (reg >> bit) & 1u; }

}  // namespace

std::uint32_t features_of(const CpuReport& cpu) {
    if (cpu.maxLeaf < 1) return 0;
    std::uint32_t f = 0;
    if (has(cpu.leaf1Edx, 26)) f |= kSse2;
    if (has(cpu.leaf1Ecx, 0)) f |= kSse3;
    if (has(cpu.leaf1Ecx, 9)) f |= kSsse3;
    if (has(cpu.leaf1Ecx, 19)) f |= kSse41;
    if (has(cpu.leaf1Ecx, 20)) f |= kSse42;
    if (has(cpu.leaf1Ecx, 23)) f |= kPopcnt;
    if (has(cpu.leaf1Ecx, 28)) f |= kAvx;
    // OSXSAVE: the system enabled XSAVE and XGETBV; XCR0 bits 1 (SSE) and
    // 2 (AVX): it saves the XMM and YMM registers on a switch.
    if (has(cpu.leaf1Ecx, 27) && (cpu.xcr0 & 6) == 6) f |= kYmmState;
    if (cpu.maxLeaf >= 7) {
        if (has(cpu.leaf7Ebx, 5)) f |= kAvx2;
        if (cpu.leaf7MaxSubleaf >= 1 && has(cpu.leaf7Sub1Eax, 4)) f |= kAvxVnni;
    }
    return f;
}

std::uint32_t cpu_features() {
#if POSIO_X86_FORMS
    CpuReport r{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_max also finds a 32-bit processor without CPUID.
    r.maxLeaf = __get_cpuid_max(0, nullptr);
    if (r.maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        r.leaf1Ecx = c;
        r.leaf1Edx = d;
        if (has(c, 27)) {
            // XGETBV as an instruction: its intrinsic wants -mxsave, which
            // this file is not built with.
            unsigned lo = 0, hi = 0;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            r.xcr0 = (static_cast<std::uint64_t>(hi) << 32) | lo;
        }
    }
    if (r.maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7MaxSubleaf = a;
        r.leaf7Ebx = b;
        r.leaf7Ecx = c;
        if (r.leaf7MaxSubleaf >= 1) {
            __cpuid_count(7, 1, a, b, c, d);
            r.leaf7Sub1Eax = a;
        }
    }
    return features_of(r);
#else
    return 0;
#endif
}

const RowForm* const* row_forms(std::size_t* count) {
    *count = kFormCount;
    return kForms;
}

const RowForm& choose_form(const RowForm* const* forms, std::size_t count, std::uint32_t features,
                           const char* forced) {
    const RowForm* best = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const RowForm* f = forms[i];
        if ((f->needs & ~features) != 0) continue;
        if (!best) best = f;
        if (forced && std::strcmp(forced, f->name) == 0) return *f;
    }
    // The last form of every table needs only the library's own baseline.
    return best ? *best : *forms[count - 1];
}

namespace {

// The choice and the list of runnable forms, made once.
struct Forms {
    const RowForm* chosen;
    // Both rows of each runnable form, from the slowest to the fastest.
    RowVariant variants[2 * kFormCount];
    std::size_t count;
};

const Forms& forms() {
    static const Forms v = [] {
        Forms r{};
        const std::uint32_t features = cpu_features();
        r.chosen = &choose_form(kForms, kFormCount, features, std::getenv(kForceFormVariable));
        for (std::size_t i = kFormCount; i-- > 0;) {
            const RowForm& f = *kForms[i];
            if ((f.needs & ~features) != 0 && &f != r.chosen) continue;
            r.variants[r.count++] = {f.name, 32, f.row32};
            r.variants[r.count++] = {f.name, 24, f.row24};
        }
        return r;
    }();
    return v;
}

}  // namespace

const RowVariant* row_variants(std::size_t* count) {
    *count = forms().count;
    return forms().variants;
}

const char* row_form() { return forms().chosen->name; }

void dots_row32(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    forms().chosen->row32(px, n, thresholds, out);
}

void dots_row24(const std::uint8_t* px, std::size_t n, const std::uint8_t thresholds[16], std::uint8_t* out) {
    forms().chosen->row24(px, n, thresholds, out);
}

}  // namespace posio::raster

// The entry of every plain export: the function that the DLL's export
// table names. It names the call for the last-error record (CallScope),
// calls the implementation and, when the trace is on, writes the call's
// line. src/util/entries.cmake makes one POSIO_ENTRY line per name of
// src/exports/posio.def; the implementations are compiled under the name
// posio_impl_<name> (util/entry_names.h, made by the same file), and the
// compiler takes every parameter and result type from their declarations.
#pragma once

#include <type_traits>

#include "util/last_error.h"
#include "util/trace.h"

namespace posio {

template <typename T>
void trace_argument(trace::Line& line, const char* name, unsigned int index, T v) {
    if constexpr (std::is_pointer_v<T>) {
        using To = std::remove_pointer_t<T>;
        using Char = std::remove_cv_t<To>;
        if constexpr (std::is_const_v<To> && (std::is_same_v<Char, char> || std::is_same_v<Char, wchar_t>)) {
            if (trace::text_argument(name, index)) return line.arg_text(v);
        }
        line.arg_pointer(v != nullptr);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        line.arg_number(static_cast<long long>(v));
    } else if constexpr (std::is_integral_v<T>) {
        line.arg_unsigned(static_cast<unsigned long long>(v));
    } else {
        line.arg_pointer(true);  // nothing of a record passed by value is shown
    }
}

template <typename T>
void trace_result(trace::Line& line, T v) {
    if constexpr (std::is_pointer_v<T>)
        line.result_pointer(v != nullptr);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        line.result_number(static_cast<long long>(v));
    else
        line.result_unsigned(static_cast<unsigned long long>(v));
}

template <typename... A>
trace::Line trace_call(const char* name, A... a) {
    trace::Line line(name);
    unsigned int index = 0;
    (trace_argument(line, name, index++, a), ...);
    line.close();
    return line;
}

template <typename F, F Impl, const char* Name>
struct Entry;

template <typename R, typename... A, R (*Impl)(A...), const char* Name>
struct Entry<R (*)(A...), Impl, Name> {
    static R call(A... a) {
        CallScope scope(Name);
        if constexpr (std::is_void_v<R>) {
            Impl(a...);
            if (trace::on()) trace_call(Name, a...).finish(scope.os_error());
        } else {
            R r = Impl(a...);
            if (trace::on()) {
                trace::Line line = trace_call(Name, a...);
                trace_result(line, r);
                line.finish(scope.os_error());
            }
            return r;
        }
    }
};

}  // namespace posio

// The export's symbol: a jump through a pointer to its entry, whose type the
// compiler takes from the implementation's declaration. GCC puts top-level
// assembly before everything else of the file and switches sections itself
// afterwards.
// s is the name as a string literal: the name itself is a macro here.
#ifdef _WIN64
#define POSIO_ENTRY_ASM_(s)                                                   \
    ".globl " s "\n.def " s "; .scl 2; .type 32; .endef\n.p2align 4\n" s \
    ":\n\tjmp *posio_entry_" s "(%rip)\n"
#else
#define POSIO_ENTRY_ASM_(s)                                                         \
    ".globl _" s "\n.def _" s "; .scl 2; .type 32; .endef\n.p2align 4\n_" s \
    ":\n\tjmp *_posio_entry_" s "\n"
#endif

#define POSIO_ENTRY(name)                                                                        \
    namespace posio {                                                                            \
    namespace entry_names {                                                                      \
    constexpr char n_##name[] = #name;                                                           \
    }                                                                                            \
    }                                                                                            \
    extern "C" {                                                                                 \
    extern decltype(&posio_impl_##name) const posio_entry_##name;                                \
    decltype(&posio_impl_##name) const posio_entry_##name =                                      \
        &::posio::Entry<decltype(&posio_impl_##name), &posio_impl_##name,                        \
                        ::posio::entry_names::n_##name>::call;                                   \
    }                                                                                            \
    asm(".section .text$posio_entry_" #name ",\"x\"\n" POSIO_ENTRY_ASM_(#name) ".text\n");

/* Export decoration shared by every public header of posio. */
#ifndef POSIO_EXPORT_H
#define POSIO_EXPORT_H

/* POSIO_BUILDING: compiling the library itself.
 * POSIO_STATIC:   linking the static library posio_core (tests, tools).
 * neither:        a host using posio.dll through its import library. */
/* The attribute spelling where the compiler has it: some Windows headers
 * for other compilers define __declspec away. */
#if defined(_MSC_VER) || !defined(__GNUC__)
#  define POSIO_DLLEXPORT __declspec(dllexport)
#  define POSIO_DLLIMPORT __declspec(dllimport)
#else
#  define POSIO_DLLEXPORT __attribute__((dllexport))
#  define POSIO_DLLIMPORT __attribute__((dllimport))
#endif
#if defined(POSIO_STATIC)
#  define POSIO_API
#elif defined(POSIO_BUILDING)
#  define POSIO_API POSIO_DLLEXPORT
#else
#  define POSIO_API POSIO_DLLIMPORT
#endif

#ifdef __cplusplus
#  define POSIO_EXTERN_C extern "C"
#else
#  define POSIO_EXTERN_C
#endif

/* Plain exports use the C calling convention and undecorated names. */
#define POSIO_CALL __cdecl
#define POSIO_FN(ret) POSIO_EXTERN_C POSIO_API ret POSIO_CALL

/* Roles of pointer parameters that their C types cannot show, for the
 * bindings' generator (bindings/gen/SCHEMA.md), which reads them as they
 * are written here. They expand to nothing unless POSIO_DESCRIBE is
 * defined, which only that generator does.
 *   POSIO_IN_BUF(n)     the call reads n elements (a parameter, a constant
 *                       of the headers or a number; *p: what p points to)
 *   POSIO_OUT_BUF(n)    the call writes up to n elements
 *   POSIO_INOUT_BUF(n)  the call reads and changes n elements in place
 *   POSIO_CAP_COUNT     a count variable: the buffer's capacity in, the
 *                       count written out
 *   POSIO_KEPT          the library keeps the pointer after the call: what
 *                       it points to must stay valid
 *   POSIO_LIB_OWNED     something the library made, handed back to it
 *   POSIO_TEXT(enc)     narrow text in enc (cp936, utf8), not the system
 *                       code page */
#ifdef POSIO_DESCRIBE
#  define POSIO_ROLE_ __attribute__((annotate("posio")))
#else
#  define POSIO_ROLE_
#endif
#define POSIO_IN_BUF(n) POSIO_ROLE_
#define POSIO_OUT_BUF(n) POSIO_ROLE_
#define POSIO_INOUT_BUF(n) POSIO_ROLE_
#define POSIO_CAP_COUNT POSIO_ROLE_
#define POSIO_KEPT POSIO_ROLE_
#define POSIO_LIB_OWNED POSIO_ROLE_
#define POSIO_TEXT(enc) POSIO_ROLE_

/* A layout figure of a record that holds pointers, handles or size_t-wide
 * fields: the 32-bit figure first, then the 64-bit one. Such records take
 * the natural layout of their declaration on each architecture; records
 * without them have one layout for both. */
#ifdef _WIN64
#  define POSIO_X86_X64(x86, x64) (x64)
#else
#  define POSIO_X86_X64(x86, x64) (x86)
#endif

/* A compile-time check of a record's size or field offset, in C and C++. */
#ifdef __cplusplus
#  define POSIO_LAYOUT_CHECK static_assert
#else
#  define POSIO_LAYOUT_CHECK _Static_assert
#endif

#endif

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

/* A layout figure of a record that holds pointers, handles or size_t-wide
 * fields: the 32-bit figure first, then the 64-bit one. Such records take
 * the natural layout of their declaration on each architecture; records
 * without them have one layout for both. */
#ifdef _WIN64
#  define POSIO_X86_X64(x86, x64) (x64)
#else
#  define POSIO_X86_X64(x86, x64) (x86)
#endif

#endif

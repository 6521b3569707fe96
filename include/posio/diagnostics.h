/*
 * posio diagnostics: why a call failed, and a trace of every call.
 *
 * ---- the last-error record ----
 * Each thread has one record of its last failing posio call. Every plain
 * export (the functions of the posio headers) that fails fills it: the
 * call's name, its result, the step that failed in short English text
 * ("CreateFileW on \\.\COM9", "connect to 192.0.2.1:9100",
 * "StartDocPrinterW"), the system's error number for that step and the
 * system's message for it. The methods of the exported classes fill it too,
 * with their own name (such as "ComDevice::open") when a host calls them
 * directly. A call that succeeds leaves the record as it was, so the record
 * still tells about the last failure after later calls succeeded; a failure
 * on another thread never touches this thread's record. No call of posio
 * reads the record: it is there for the host, which may ignore it.
 *
 * A call without result codes (one that fails with 0, NULL, -1 or no
 * result at all, such as EnumPortsWdm, toSingleColorData or
 * BitmapHelper::LoadFile) records POSIO_ERROR_NO_CODE as its result.
 *
 * The record has one layout for 32- and 64-bit hosts and starts with its
 * own size, as the status records of posio/status.h do: set size to
 * sizeof(PosioError) before the call.
 *
 * ---- the trace ----
 * With the environment variable POSIO_TRACE set to a file name when the
 * process makes its first posio call, every call of a plain export writes
 * one line to that file:
 *     12:04:31.250 [1a4] VARO_NetConnect("127.0.0.1", 9) = 769 os 10061
 * the time, the thread, the call's name, its arguments in short form and
 * its result; "os" and the system's error number follow when the call
 * recorded a failure. Integers are written as numbers; pointers as NULL or
 * ptr; text only where it names a port, printer, address, path or setting
 * (at most 32 characters, then ...), never data, keys, registry values or
 * other text a host passes through. The file is emptied by the process's
 * first call and grows to at most 4 MiB; then one last line says so and the
 * trace stops. Several processes should each be given their own file.
 * POSIO_TRACE_DEBUGGER=1 also sends each line to OutputDebugStringW (then
 * POSIO_TRACE may be left unset). Without POSIO_TRACE and
 * POSIO_TRACE_DEBUGGER there is no trace, and a call spends one test on it.
 * Calls of the exported classes' methods and the two thread procedures
 * (MonitorUDP, UDPRecvSearchPrinterResult) are not traced.
 */
#ifndef POSIO_DIAGNOSTICS_H
#define POSIO_DIAGNOSTICS_H

#include <stddef.h>
#include <wchar.h>

#include "posio/export.h"
#include "posio/result.h"

/* PosioError.result of a failing call that has no result codes. */
#define POSIO_ERROR_NO_CODE (-1)

/* What the calling thread's last failing posio call recorded. Every export
 * that fails records it; a call that succeeds leaves it alone. */
typedef struct PosioError {
    unsigned int size;               /* in: sizeof(PosioError) */
    int result;                      /* the failing call's result code; 0: nothing failed yet */
    unsigned int osError;            /* the system's error number (GetLastError or WSAGetLastError), 0 if none */
    char call[48];                   /* the export that failed, e.g. "VARO_NetConnect" */
    char step[128];                  /* the step that failed, e.g. "connect to 192.0.2.1:9100" */
    wchar_t message[256];            /* the system's message for osError, empty if none */
} PosioError;

#if defined(_WIN32)
/* Copies the calling thread's last failure into *error: at most error->size
 * bytes, each text terminated within its field. Returns its result code
 * (0 when no call of this thread has failed, or since
 * POSIO_ClearLastError), or POSIO_RC_BAD_ARGUMENT (0x701) for a NULL error
 * or a size smaller than sizeof(PosioError); nothing is written then, and
 * the record stays. */
POSIO_FN(int) POSIO_GetLastError(PosioError* error);

/* Forgets the calling thread's last failure: POSIO_GetLastError then gives
 * 0 and an empty record until a call fails again. */
POSIO_FN(void) POSIO_ClearLastError(void);
#endif

POSIO_LAYOUT_CHECK(offsetof(PosioError, result) == 4, "PosioError.result offset");
POSIO_LAYOUT_CHECK(offsetof(PosioError, osError) == 8, "PosioError.osError offset");
POSIO_LAYOUT_CHECK(offsetof(PosioError, call) == 12, "PosioError.call offset");
POSIO_LAYOUT_CHECK(offsetof(PosioError, step) == 60, "PosioError.step offset");
#if defined(_WIN32)
/* wchar_t is 2 bytes on Windows (4 in the library's native test builds). */
POSIO_LAYOUT_CHECK(offsetof(PosioError, message) == 188, "PosioError.message offset");
POSIO_LAYOUT_CHECK(sizeof(PosioError) == 188 + 512, "PosioError size");
#endif

#endif /* POSIO_DIAGNOSTICS_H */

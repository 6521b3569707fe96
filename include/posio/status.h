/*
 * posio status layer: the printer's decoded status on every link, a job
 * whose outcome is known, and the reason behind a failed call.
 *
 * These exports sit beside the connection calls of posio/connection.h and
 * change nothing of them: VARO_SendCmd and VARO_QueryCmd behave exactly as
 * before. Every name here starts with POSIO_ (functions, constants) or
 * Posio (records). Their result codes are the status layer's family 0x7nn
 * of posio/result.h, beside the links' codes.
 *
 * Every record here has one layout for 32- and 64-bit hosts (no pointers,
 * no handles) and starts with its own size: set size to sizeof the record
 * before the call. A call refuses a size smaller than the first published
 * layout (POSIO_RC_BAD_ARGUMENT) and fills at most size bytes.
 *
 * The records and constants need no Windows header, and build anywhere
 * (the library's platform-free decoder uses them); the functions exist on
 * Windows only, and take a _t_CONFIG_STATE from posio/connection.h, which
 * this header then includes.
 *
 * What each link can tell and confirm:
 *   link       status from                         a job is confirmed by
 *   network    DLE EOT 1-4 on one TCP connection    the process-ID answer (GS ( H)
 *   serial     DLE EOT 1-4 on one open of the port  the process-ID answer
 *   USB        DLE EOT 1-4 on one open of the path, the process-ID answer
 *              and the USB printer class's port
 *              status byte where the device
 *              answers it
 *   parallel   DLE EOT 1-4 through its read path    the process-ID answer, where
 *              (a port without a reverse channel        the read path carries it
 *              answers nothing)
 *   queue      the queue's own state                the job leaving the queue
 *              (GetPrinter level 2)                     without an error state (GetJob)
 * A printer that ignores GS ( H cannot confirm a job: the best it gives is
 * "sent, not confirmed" with the status read after the data.
 *
 * Printer queues under Wine with CUPS behind them (what this library's
 * tests see; Windows' own spooler reports more):
 *   - GetPrinter level 2 gives Status 0 and Attributes 0 for a queue that
 *     is ready, one that CUPS has stopped (cupsdisable), one that rejects
 *     jobs (cupsreject) and one that CUPS removed while the process runs
 *     (Wine lists its queues once, at process start, so that one still
 *     opens): Wine passes no CUPS state on. So the status of such a queue
 *     is all POSIO_UNKNOWN, answered POSIO_ANSWER_QUEUE.
 *   - Wine hands a job to CUPS at EndDocPrinter and forgets it there:
 *     GetJob no longer knows the id (and fails without setting an error).
 *     So "printed" on such a queue means that CUPS took the job. A stopped
 *     CUPS queue takes and holds it: reported printed. A rejecting or
 *     removed queue makes EndDocPrinter fail: RC_DRV_END_DOC.
 *   - The job id is Wine's own count, not the id CUPS gives the job.
 */
#ifndef POSIO_STATUS_H
#define POSIO_STATUS_H

#include <stddef.h>
#include <wchar.h>

#include "posio/export.h"
#include "posio/result.h"

#if defined(_WIN32)
#include "posio/connection.h"
#define POSIO_STATUS_FN(ret) POSIO_FN(ret)
#else
/* Declarations only: nothing outside Windows defines these functions. */
#define POSIO_STATUS_FN(ret) POSIO_EXTERN_C ret
#endif
struct _t_CONFIG_STATE;

/* ---- one part of the status -------------------------------------------
 * Each decoded part is one of three values. POSIO_UNKNOWN means that the
 * printer (or queue) did not answer the request that tells it: a printer
 * that answers nothing is never reported as online. */
enum {
    POSIO_UNKNOWN = -1, /* not answered */
    POSIO_NO = 0,
    POSIO_YES = 1
};

/* ---- which sources answered (PosioStatus.answered) --------------------- */
enum {
    POSIO_ANSWER_PRINTER = 0x01,   /* DLE EOT 1: printer status */
    POSIO_ANSWER_OFFLINE = 0x02,   /* DLE EOT 2: offline cause */
    POSIO_ANSWER_ERROR = 0x04,     /* DLE EOT 3: error cause */
    POSIO_ANSWER_PAPER = 0x08,     /* DLE EOT 4: roll paper sensor */
    POSIO_ANSWER_QUEUE = 0x10,     /* a printer queue's own state (GetPrinter level 2) */
    POSIO_ANSWER_USB_PORT = 0x20   /* the USB printer class's port status byte */
};

/* The printer's status. A part that no answered source tells stays
 * POSIO_UNKNOWN. raw[n-1] holds the answer to DLE EOT n, 0 where that
 * request was not answered; an answer byte counts only when it has the
 * fixed bits of a status byte (bits 1 and 4 set, 0 and 7 clear).
 *
 * From the printer (DLE EOT):
 *   online             POSIO_YES only from an answered DLE EOT 1 with its
 *                      offline bit clear
 *   drawerPin3         DLE EOT 1 bit 2
 *   paperFeedButton    DLE EOT 1 bit 6 (the feed button is pressed) or
 *                      DLE EOT 2 bit 3 (paper is being fed by it)
 *   coverOpen          DLE EOT 2 bit 2
 *   paperOut           DLE EOT 4 bits 5-6, or DLE EOT 2 bit 5 (printing
 *                      stopped by the paper end)
 *   paperNearEnd       DLE EOT 4 bits 2-3
 *   autoCutterError, unrecoverableError, recoverableError
 *                      DLE EOT 3 bits 3, 5 and 6
 * From a printer queue (queueStatus, queueAttributes): a part is POSIO_YES
 * where the queue's state names it (PRINTER_STATUS_PAPER_OUT: paperOut;
 * DOOR_OPEN: coverOpen; PAPER_JAM, PAPER_PROBLEM, OUTPUT_BIN_FULL,
 * NO_TONER, USER_INTERVENTION: recoverableError; ERROR: unrecoverableError;
 * PAUSED: paused) and online is POSIO_NO for OFFLINE, NOT_AVAILABLE,
 * SERVER_UNKNOWN and the attribute WORK_OFFLINE. A queue's state never
 * makes a part POSIO_NO, nor online POSIO_YES: a queue with nothing to
 * report says nothing of the printer behind it, which may be unplugged.
 * From the USB port status byte (usbPortStatus): paperOut (0x20 paper
 * empty) and recoverableError (0x08 clear: an error of a cause the byte
 * does not name), YES or NO, a YES of any source standing; online POSIO_NO
 * when 0x10 (selected) is clear, and left to DLE EOT 1 when it is set. */
typedef struct PosioStatus {
    unsigned int size;               /* in: sizeof(PosioStatus) */
    unsigned int answered;           /* POSIO_ANSWER_* bits */
    int online;                      /* POSIO_YES: online; POSIO_NO: offline */
    int coverOpen;
    int paperNearEnd;
    int paperOut;
    int paperFeedButton;             /* paper being fed by the feed button */
    int drawerPin3;                  /* POSIO_YES: the drawer kick-out connector's pin 3 is high */
    int recoverableError;
    int unrecoverableError;
    int autoCutterError;
    int paused;                      /* a printer queue only: paused */
    unsigned char raw[4];            /* answers to DLE EOT 1, 2, 3, 4 */
    unsigned int queueStatus;        /* a printer queue only: PRINTER_INFO_2.Status */
    unsigned int queueAttributes;    /* a printer queue only: PRINTER_INFO_2.Attributes */
    unsigned int usbPortStatus;      /* a USB device only: the port status byte, when answered */
} PosioStatus;

/* Reads the status of the recorded connection (the last successful connect
 * call) within timeoutMs milliseconds in all (0: 2000), as the caller
 * measures it, the link's open and close included. Serial, USB and network
 * printers are asked DLE EOT 1, 2, 3 and 4, one at a time, on one open of
 * the link (one TCP connection), each answer awaited within an equal share
 * of what is left; a parallel port gives what its read path gives; a
 * printer queue gives the queue's state. Returns 0 when at least one
 * source answered, POSIO_RC_NO_ANSWER when none did (status then holds
 * only POSIO_UNKNOWN), RC_NO_DEVICE when no connection is recorded,
 * POSIO_RC_BAD_ARGUMENT for a NULL status or a size below
 * sizeof(PosioStatus), or the link's code when the link itself failed
 * (opening it, or a transfer). */
POSIO_STATUS_FN(int) POSIO_ReadStatus(PosioStatus* status, unsigned int timeoutMs);

/* The same for the link that *link names (a record such as g_configState,
 * or one the host builds: portType, portName, portSetting as the connect
 * calls would record them), without touching the recorded connection.
 * PORT_COM needs portSetting (a DCB) and PORT_NET its PrinterEnetParamInfo;
 * without them: POSIO_RC_BAD_ARGUMENT, as for a NULL link. PORT_NONE gives
 * RC_NO_DEVICE. */
POSIO_STATUS_FN(int) POSIO_ReadLinkStatus(const struct _t_CONFIG_STATE* link,
                                          PosioStatus* status, unsigned int timeoutMs);

/* ---- a job with an outcome ---------------------------------------------- */

/* PosioJob.outcome */
enum {
    POSIO_JOB_PRINTED = 0,           /* the printer confirmed it had processed the whole job */
    POSIO_JOB_SENT_UNCONFIRMED = 1,  /* sent; the printer gave no confirmation, only its status */
    POSIO_JOB_NOT_SENT = 2,          /* refused before sending: see result and statusBefore */
    POSIO_JOB_STOPPED = 3,           /* sent, but the printer stopped during it: see statusAfter */
    POSIO_JOB_NO_ANSWER = 4,         /* sent; nothing answered within the bound */
    POSIO_JOB_LINK_ERROR = 5         /* the link failed: result holds its code */
};

/* POSIO_SendJob flags */
enum {
    POSIO_JOB_CHECK_FIRST = 0x01     /* read the status first; refuse to send to a printer that cannot print */
};

typedef struct PosioJob {
    unsigned int size;               /* in: sizeof(PosioJob) */
    unsigned int outcome;            /* POSIO_JOB_* */
    int result;                      /* the call's result, as returned */
    unsigned int bytesSent;          /* of the host's data, as the link took them */
    unsigned int jobId;              /* a printer queue's job id, else 0 */
    unsigned int elapsedMs;          /* the whole call, as the library measured it */
    PosioStatus statusBefore;        /* with POSIO_JOB_CHECK_FIRST, else all unknown */
    PosioStatus statusAfter;         /* the status read after the job, where one was read */
} PosioJob;

/* Sends length bytes over the recorded connection and finds out what became
 * of them, all within timeoutMs milliseconds (0: 30000), as the caller
 * measures it, on one open of the link.
 *
 * With POSIO_JOB_CHECK_FIRST it reads the status first (within a quarter of
 * the bound) and sends nothing to a printer that is out of paper, open,
 * reports an unrecoverable error or is offline (a queue: also paused); a
 * printer that answers nothing there is sent the job all the same. After
 * the data it asks for a process-ID response (GS ( H, function 48, with an
 * id of its own), which the printer sends only once it has processed
 * everything before it, and asks DLE EOT 2 and 4 every 250 ms while it
 * waits: paper out (or printing stopped by the paper end), the cover open
 * or an unrecoverable error then stop the wait (POSIO_JOB_STOPPED). A
 * printer that has not confirmed when less than a quarter of the bound is
 * left (at most 2 s) is asked DLE EOT 1-4 once more for statusAfter.
 *
 * On a printer queue, printed means that the job (the id StartDocPrinter
 * gave, followed with GetJob every 250 ms) left the queue without showing
 * an error, offline, paper-out, blocked or user-intervention state; a job
 * still in the queue at the bound is sent, not confirmed (it may yet
 * print). See the top of this header for what Wine's spooler reports.
 *
 * Returns (outcome in brackets):
 *   0                          printed, confirmed (PRINTED)
 *   POSIO_RC_UNCONFIRMED       sent, not confirmed (SENT_UNCONFIRMED)
 *   POSIO_RC_PAPER_OUT, POSIO_RC_COVER_OPEN, POSIO_RC_OFFLINE
 *                              nothing sent (NOT_SENT) or stopped during the
 *                              job (STOPPED; offline only on a queue)
 *   POSIO_RC_PRINTER_ERROR     nothing sent, or stopped: the printer or
 *                              queue reports an error
 *   POSIO_RC_NO_ANSWER         sent; nothing answered within the bound (NO_ANSWER)
 *   RC_NO_DEVICE, POSIO_RC_BAD_ARGUMENT (NULL data with a length, or a
 *   job whose size is below sizeof(PosioJob)): nothing opened (NOT_SENT)
 *   a link's code: opening the link or a transfer failed (LINK_ERROR;
 *   bytesSent tells how far the data got)
 * The spooler's own calls (StartDocPrinter to EndDocPrinter) have no bound
 * of their own that the library could shorten; the wait after them has.
 * job may be NULL when the host wants only the result. */
POSIO_STATUS_FN(int) POSIO_SendJob(const unsigned char* data POSIO_IN_BUF(length), unsigned int length,
                                   unsigned int flags, unsigned int timeoutMs, PosioJob* job);

/* Why a failed call failed, and the trace of every call: posio/diagnostics.h. */

POSIO_LAYOUT_CHECK(sizeof(PosioStatus) == 64, "PosioStatus size");
POSIO_LAYOUT_CHECK(offsetof(PosioStatus, raw) == 48, "PosioStatus.raw offset");
POSIO_LAYOUT_CHECK(offsetof(PosioStatus, usbPortStatus) == 60, "PosioStatus.usbPortStatus offset");
POSIO_LAYOUT_CHECK(offsetof(PosioJob, statusBefore) == 24, "PosioJob.statusBefore offset");
POSIO_LAYOUT_CHECK(sizeof(PosioJob) == 24 + 2 * 64, "PosioJob size");
#undef POSIO_STATUS_FN

#endif /* POSIO_STATUS_H */

/*
 * posio port configuration: serial settings through the system's port
 * dialog and a settings text, the host's parallel-port dialog, and
 * zero-filled blocks from the global allocator.
 *
 * The serial settings block throughout is the system's DCB (28 bytes).
 * Port names are wide text such as the port lists give, with or without a
 * trailing ":". None of these calls keeps a port open after it returns,
 * except initializePort, whose handle the host owns.
 */
#ifndef POSIO_PORTCONFIG_H
#define POSIO_PORTCONFIG_H

#include "posio/connection.h"

/* ---- records with a fixed layout -------------------------------------- */

/* A serial port record laid out by the host. initializePort and
 * setUserPrefs use handle, portName and dcb and never touch the others. */
typedef struct ComPortRecord {
    unsigned int hostField0;
    unsigned int hostField1;
    HANDLE handle;            /* written by initializePort */
    const wchar_t* portName;  /* name or device path to open, NUL-terminated */
    unsigned int hostField4;
    unsigned int hostField5;
    DCB dcb;                  /* what setUserPrefs applies */
} ComPortRecord;

/* What the host's parallel-port dialog procedure receives as the lParam of
 * WM_INITDIALOG. portName points to the library's copy of the name (at most
 * 31 characters, without a final ":"); it is valid only while the dialog
 * runs, so copy it during WM_INITDIALOG. */
typedef struct LptDialogParam {
    unsigned int reserved0;   /* 0 */
    unsigned int reserved1;   /* 0 */
    const wchar_t* portName;
    unsigned int reserved3;   /* 0 */
} LptDialogParam;

/* handle and portName are 4 bytes wide in 32-bit builds and 8 in 64-bit
 * ones: ComPortRecord is 52 or 64 bytes, LptDialogParam 16 or 24. */
POSIO_LAYOUT_CHECK(offsetof(ComPortRecord, handle) == 8, "ComPortRecord.handle offset");
POSIO_LAYOUT_CHECK(offsetof(ComPortRecord, portName) == POSIO_X86_X64(12, 16), "ComPortRecord.portName offset");
POSIO_LAYOUT_CHECK(offsetof(ComPortRecord, dcb) == POSIO_X86_X64(24, 32), "ComPortRecord.dcb offset");
POSIO_LAYOUT_CHECK(sizeof(ComPortRecord) == POSIO_X86_X64(52, 64), "ComPortRecord size");
POSIO_LAYOUT_CHECK(offsetof(LptDialogParam, reserved0) == 0, "LptDialogParam.reserved0 offset");
POSIO_LAYOUT_CHECK(offsetof(LptDialogParam, reserved1) == 4, "LptDialogParam.reserved1 offset");
POSIO_LAYOUT_CHECK(offsetof(LptDialogParam, portName) == 8, "LptDialogParam.portName offset");
POSIO_LAYOUT_CHECK(offsetof(LptDialogParam, reserved3) == POSIO_X86_X64(12, 16), "LptDialogParam.reserved3 offset");
POSIO_LAYOUT_CHECK(sizeof(LptDialogParam) == POSIO_X86_X64(16, 24), "LptDialogParam size");

/* ---- serial settings ---------------------------------------------------- */

/* Lets the user choose the settings of a serial port and keeps them.
 *
 * Opens "\\.\<name>" (exclusive, not overlapped) and starts from:
 *  - the host's kept settings, when *prefs is not NULL: the port's own
 *    settings are not read and no default is applied; otherwise
 *  - the port's current settings. When those have DTR control disabled,
 *    DTR control is enabled and XonLim 2048, XoffLim 512, XonChar 0x11,
 *    XoffChar 0x13 are set. Then, when the baud rate is below 9600 and
 *    defaultBaud is exactly 9600, the whole DCB becomes the defaults:
 *    9600 8N1, binary, DTR enabled, RTS disabled, no flow control,
 *    XonLim 2048, XoffLim 512, XON/XOFF characters 0x11/0x13.
 * With showDialog nonzero the system's port dialog (CommConfigDialogW) is
 * shown for the name without ":", owned by the window in *owner (no owner
 * when owner is NULL). The settings are then applied to the port and
 * copied to *prefs; when *prefs is NULL a 28-byte block is allocated for
 * them first (with AllocSplMem: the host may release it with FreeSplMem
 * once it no longer passes prefs).
 *
 * 0:   done; also when the user cancels or the dialog fails (nothing is
 *      applied, *prefs unchanged) and when the kept-settings block cannot be
 *      allocated (the settings are applied, *prefs stays NULL).
 * RC_COM_OPEN (257): the port cannot be opened, portName is NULL, or the name (without a
 *      final ":") is longer than 27 characters, so that "\\.\<name>" does
 *      not fit 32 characters.
 * RC_COM_SETTING (260): the port refused the settings.
 * RC_COM_NO_SETTING (261): prefs is NULL; nothing is opened, shown or applied.
 * RC_COM_GET_SETTING (262): the port's current settings cannot be read. */
POSIO_FN(int) configCOM(const wchar_t* portName, unsigned int defaultBaud, HWND* owner,
                        DCB** prefs, int showDialog);

/* Applies a baud rate and a parity letter from a comma-separated text such
 * as "9600,n,8,1" to *dcb. A field is applied only when a comma follows it:
 *  - the first field, its leading decimal digits, goes to BaudRate (no
 *    digits gives 0);
 *  - the second field's first character: "n" clears fParity (Parity stays);
 *    "o", "e", "m", "s" set fParity and Parity to ODDPARITY, EVENPARITY,
 *    MARKPARITY, SPACEPARITY; anything else (upper case too) changes nothing.
 * Later fields (data and stop bits) are not applied. Reading stops, keeping
 * what was applied, at a field longer than 259 characters or a baud rate
 * beyond 32 bits. NULL dcb or settings change nothing. Always returns 0. */
POSIO_FN(int) setDCB(DCB* dcb, const wchar_t* settings);

/* Opens record->portName (a name such as "\\.\COM1" or a file name) for
 * exclusive reading and writing and stores the handle in record->handle
 * (INVALID_HANDLE_VALUE when the open failed). The host closes the handle
 * with CloseHandle. Returns the handle's value, or 0 when the open failed;
 * a NULL record or portName gives 0 and opens nothing. */
POSIO_FN(int) initializePort(ComPortRecord* record);

/* Applies record->dcb to record->handle with SetCommState. Returns 1 when
 * it was applied, otherwise the system's last-error code. (Windows error
 * codes are nonzero too, and the code 1, ERROR_INVALID_FUNCTION, reads like
 * success: compare the result with 1, and check the port first.) A NULL
 * record gives ERROR_INVALID_PARAMETER. */
POSIO_FN(int) setUserPrefs(ComPortRecord* record);

/* ---- parallel settings ---------------------------------------------------- */

/* Runs the host's dialog for a parallel port: template dialogId from the
 * process's executable, no owner, dialogProc as its procedure and an
 * LptDialogParam whose portName is the name without a final ":" as the
 * WM_INITDIALOG lParam. The dialog runs only when the printer settings key
 * HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Windows can be opened
 * for reading and writing. The dialog's own result is not reported.
 * 0:   the dialog was run (or DialogBoxParamW failed to show it).
 * RC_LPT_OPEN (513): portName is NULL or longer than 31 characters without a final ":";
 *      nothing is shown.
 * RC_LPT_TIMEOUT_SETTING (516): the printer settings key cannot be opened; nothing is shown. */
POSIO_FN(int) configLPT(const wchar_t* portName, unsigned short dialogId, DLGPROC dialogProc);

/* ---- spooler-style allocation ------------------------------------------- */

/* size zero bytes of fixed global memory, or NULL. Release with FreeSplMem. */
POSIO_FN(void*) AllocSplMem(unsigned int size);

/* Releases a block of AllocSplMem or AllocSplStr. 1 when the global
 * allocator reports success (also for NULL, which releases nothing), 0 when
 * it refuses the block. */
POSIO_FN(int) FreeSplMem(void* block);

/* A copy of text with its terminator in a block of AllocSplMem, or NULL
 * (also for a NULL text). Release with FreeSplStr. */
POSIO_FN(wchar_t*) AllocSplStr(const wchar_t* text);

/* FreeSplMem(block). */
POSIO_FN(int) FreeSplStr(wchar_t* block POSIO_LIB_OWNED);

#endif /* POSIO_PORTCONFIG_H */

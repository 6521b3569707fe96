/*
 * posio device discovery: the supported USB printers, the serial and
 * parallel ports and the local printers, and the two USB connect calls.
 *
 * Nothing here keeps state or takes a lock: every call enumerates anew, on
 * its own buffers, and the caller owns what it receives.
 *
 * Host lists. getUsbPrinters, getSerialPorts, getParallelPorts and
 * getLocalPrinters hand names to a host as a host list: the caller passes a
 * byte buffer and a pointer to an int count, and no size. Each name is
 * converted to code page 936 (wchar2cp936) and written at the current
 * offset (0 at the start) followed by one NUL byte, so the names stand one
 * after another, NUL-separated. The buffer must hold POSIO_HOST_LIST_BYTES
 * (2600) bytes for every one of the four functions, and should be
 * zero-filled, so that the byte after the last name ends the list. The
 * library never writes past those 2600 bytes: a name is written only when
 * it and its NUL fit whole, and the first name that does not fit ends the
 * list (the count then tells how many were written). A name whose code page
 * 936 form is empty, or does not fit the 260-byte conversion buffer with its
 * terminator, is passed over. The count is stored only when the function
 * returns 0.
 *
 * Device paths of 260 characters or more do not fit the library's path
 * buffers; such interfaces are skipped everywhere.
 */
#ifndef POSIO_DISCOVERY_H
#define POSIO_DISCOVERY_H

#include <stddef.h>

#include "posio/connection.h"

#include <winspool.h>

/* Bytes of every host list buffer. */
#define POSIO_HOST_LIST_BYTES 2600
/* Wide characters of the path list of getAllVorqalUSBPrinter. */
#define POSIO_USB_PATH_LIST_CHARS 2600
/* Wide characters of a device path buffer, terminator included. */
#define POSIO_PATH_CHARS 260

/* ---- USB printers -------------------------------------------------------
 * A path belongs to a supported printer when, compared with ASCII letters
 * in upper case, it holds both the "VID_xxxx" and the "PID_xxxx" string of
 * one entry of the library's table of supported models. */

/* 1 when devicePath matches an entry of the table, else 0 (also for NULL or
 * a path of 260 characters or more). */
POSIO_FN(int) isVorqalUsbDev(const wchar_t* devicePath);

/* Walks the present USB printer-class interfaces (GUID_DEVINTERFACE_USBPRINT)
 * in index order. 1: the path of the first supported one is copied with its
 * terminator into devicePath (POSIO_PATH_CHARS = 260 wide characters).
 * 0: none found (or the device-setup interface failed); devicePath is
 * untouched. */
POSIO_FN(int) getVorqalUSBPrinter(wchar_t* devicePath POSIO_OUT_BUF(POSIO_PATH_CHARS));

/* Walks all present USB device interfaces (GUID_DEVINTERFACE_USB_DEVICE)
 * and writes the path of each supported one, with its terminator, into
 * pathList, one right after the other. pathList must hold
 * POSIO_USB_PATH_LIST_CHARS (2600) wide characters; a path that does not fit
 * whole with its terminator ends the list. Returns the number of paths
 * written; 0 when there is none, for a NULL pathList, and when the
 * device-setup interface fails while reading an interface (paths written
 * before that stay in the buffer). */
POSIO_FN(int) getAllVorqalUSBPrinter(wchar_t* pathList POSIO_OUT_BUF(POSIO_USB_PATH_LIST_CHARS));

/* Walks all present USB device interfaces for the first whose path holds,
 * compared in upper case, both "PID_%.4X" of pid and "VID_%.4X" of vid
 * (unsigned, upper-case hex, at least four digits: pid 1 gives PID_0001,
 * vid -1 gives VID_FFFFFFFF). The table plays no part. 1: the path, as the
 * system gives it, in devicePath (260 wide characters). 0: none; devicePath
 * untouched. */
POSIO_FN(int) getUSBPrinterByPidVid(wchar_t* devicePath POSIO_OUT_BUF(POSIO_PATH_CHARS), int pid, int vid);

/* The paths of getAllVorqalUSBPrinter as a host list (see the top; 2600
 * bytes). 0: list written, *count = entries. RC_USB_LIST (1024): no supported device, or
 * a NULL argument; list and *count untouched. */
POSIO_FN(int) getUsbPrinters(char* list POSIO_OUT_BUF(POSIO_HOST_LIST_BYTES) POSIO_TEXT(cp936), int* count);

/* ---- serial and parallel ports ------------------------------------------ */

/* One serial port, a node of a singly linked list. Fixed layout: hosts read
 * the fields by offset. Every record is zero-filled before it is set, so
 * every string is terminated and unset fields are zero. */
typedef struct SSerInfo {
    wchar_t szDevicePath[260];   /* interface path (EnumPortsWdm), else "" */
    wchar_t szPortName[260];     /* COM3 (EnumPortsWdm) or COM3: (EnumSerialsFromReg) */
    wchar_t szFriendlyName[260]; /* device friendly name (EnumPortsWdm), else "" */
    int bUsb;                    /* 1 when the device's enumerator is USB */
    wchar_t szDeviceDesc[260];   /* device description (EnumPortsWdm), else "" */
    struct SSerInfo* pNext;      /* next record; NULL in the last */
} SSerInfo;

POSIO_LAYOUT_CHECK(sizeof(wchar_t) == 2, "wchar_t is UTF-16");
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, szDevicePath) == 0, "szDevicePath offset");
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, szPortName) == 520, "szPortName offset");
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, szFriendlyName) == 1040, "szFriendlyName offset");
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, bUsb) == 1560, "bUsb offset");
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, szDeviceDesc) == 1564, "szDeviceDesc offset");
/* pNext is a pointer: at 2084 of 2088 bytes in 32-bit builds, at 2088 of 2096
 * in 64-bit builds. */
POSIO_LAYOUT_CHECK(offsetof(SSerInfo, pNext) == POSIO_X86_X64(2084, 2088), "pNext offset");
POSIO_LAYOUT_CHECK(sizeof(SSerInfo) == POSIO_X86_X64(2088, 2096), "SSerInfo size");

/* Lists the present COM-port interfaces (GUID_DEVINTERFACE_COMPORT) in
 * index order. A port gets a record only when its friendly name and its
 * description can be read and the friendly name holds a port name ("COM"
 * and digits: "Communications Port (COM1)" gives COM1, "... (COM3->COM4)"
 * gives COM4, "... (COM)" gives COM). bUsb is 1 when the device's enumerator
 * name begins with "USB". 1: *serInfoList = the head (NULL when no port is
 * present); release it with ReleaseSSerInfo. 0: the device-setup interface
 * failed (or serInfoList is NULL); *serInfoList is not written and nothing
 * stays allocated. An interface whose path has 260 characters or more is
 * skipped. */
POSIO_FN(int) EnumPortsWdm(SSerInfo** serInfoList);

/* Lists the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (opened, or made
 * when missing, with KEY_ALL_ACCESS) in index order: each value whose data
 * holds "COM" gives a record whose szPortName is the data with a colon
 * appended (COM1:). *serInfoList = the head of the records gathered (NULL
 * when none), in every case; release with ReleaseSSerInfo. 1: every value
 * was read. 0: the key could not be opened (list NULL), or a value could not
 * be read, such as one whose name passes 259 characters or whose data passes
 * 520 bytes (the records before it are kept). */
POSIO_FN(int) EnumSerialsFromReg(SSerInfo** serInfoList);

/* Frees every record of a list from EnumPortsWdm or EnumSerialsFromReg;
 * NULL does nothing. */
POSIO_FN(void) ReleaseSSerInfo(SSerInfo* serInfoList POSIO_LIB_OWNED);

/* 1 when the first three characters are "COM" (isLPT: "LPT"), ignoring ASCII
 * case, and the last is a colon: COM1:, com3:, COM: give 1; COM1 and ""
 * give 0. The characters between are not examined. */
POSIO_FN(int) isCOM(const wchar_t* portStr);
POSIO_FN(int) isLPT(const wchar_t* portStr);

/* 1 when isCOM(portStr) and either serInfoList is NULL or portStr contains
 * the szPortName of one of its records (COM10: contains COM1); else 0. */
POSIO_FN(int) isPhysicalCOM(const wchar_t* portStr, const SSerInfo* serInfoList POSIO_LIB_OWNED);

/* The spooler's ports (EnumPortsW, level 2) as one array of *portCount
 * records in a new block; release it with ReleasePointer. NULL when there is
 * no port (*portCount = 0) or the list cannot be had. */
POSIO_FN(PORT_INFO_2W*) enumPrinterPorts(DWORD* portCount);

/* The serial port names of EnumPortsWdm, each with a colon (COM3:), in walk
 * order, as a host list (2600 bytes). 0: written, *count = entries (0 when
 * the device-setup interface fails). RC_COM_LIST (256): the spooler reports no port, or a
 * NULL argument; list and *count untouched. */
POSIO_FN(int) getSerialPorts(char* list POSIO_OUT_BUF(POSIO_HOST_LIST_BYTES) POSIO_TEXT(cp936), int* count);

/* The spooler's ports for which isLPT gives 1 (LPT1:), in the spooler's
 * order, as a host list (2600 bytes). 0: written, *count = entries.
 * RC_LPT_LIST (512): the spooler reports no port, or a NULL argument; untouched. */
POSIO_FN(int) getParallelPorts(char* list POSIO_OUT_BUF(POSIO_HOST_LIST_BYTES) POSIO_TEXT(cp936), int* count);

/* ---- local printers -------------------------------------------------------- */

/* The local printers and printer connections (EnumPrintersW, level 2) as
 * one array in a new block; release it with ReleasePointer. 1: array in
 * *printerInfo, *printerCount records. 0: the spooler reports nothing or the
 * block cannot be allocated (or a NULL argument); neither output written. */
POSIO_FN(int) enumLocalPrinters(PRINTER_INFO_2W** printerInfo, DWORD* printerCount);

/* The printer names of enumLocalPrinters in the spooler's order, in code
 * page 936, as a host list (2600 bytes). 0: written, *count = entries.
 * RC_DRV_LIST (1280): no printer, or a NULL argument; list and *count untouched. */
POSIO_FN(int) getLocalPrinters(char* list POSIO_OUT_BUF(POSIO_HOST_LIST_BYTES) POSIO_TEXT(cp936), int* count);

/* The spooler's printer-driver directory for "Windows x64" (is64 nonzero)
 * or "Windows NT x86" (is64 0), terminated, in a new block; release it with
 * ReleasePointer. NULL when the spooler gives none. */
POSIO_FN(wchar_t*) getPrinterDriverDir(int is64);

/* ---- USB connect calls ------------------------------------------------------
 * They follow the rules of the other connect calls (posio/connection.h):
 * the state is cleared first and recorded (PORT_USB, the path) only when
 * the probe succeeds. The probe opens the path once as USBDevice opens it
 * (an existing device only, shared for reading and writing, overlapped) and
 * closes it again. */

/* devicePath (narrow, current locale, widened into 260 characters: at most
 * 259 remain) is probed and recorded. It must be a device path, "\\?\" or
 * "\\.\" and a device, as getUsbPrinters lists them or a named pipe
 * ("\\.\pipe\<name>"); see USBDevice in posio/connection.h. NULL or "": the
 * first supported USB printer (getVorqalUSBPrinter) is used. 0: recorded.
 * RC_USB_OPEN (1025): no supported printer, a name that is not a device path (nothing is
 * opened or created), or the path cannot be opened; no connection then. */
POSIO_FN(int) VARO_UsbConnect(const char* devicePath);
POSIO_FN(int) VQ_UsbConnect(const char* devicePath);

/* The first USB device with these IDs (getUSBPrinterByPidVid; the table
 * plays no part) is probed and recorded. 0: recorded. RC_USB_OPEN (1025): no such device,
 * or its path cannot be opened. (No VQ_ twin.) */
POSIO_FN(int) VARO_UsbConnectWithPidVid(int pid, int vid);

#endif /* POSIO_DISCOVERY_H */

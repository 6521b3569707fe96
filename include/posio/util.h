/*
 * posio system utilities: text conversions, character tests and file
 * helpers; registry strings under HKEY_LOCAL_MACHINE; facts about the
 * running Windows system.
 *
 * None of these functions keeps state or takes a lock; each may be called
 * from any thread. None shows a message or stores an error code: the result
 * is the whole report. Truth-valued functions return exactly 1 or 0.
 *
 * Buffers: unless a function says otherwise, an output buffer belongs to the
 * caller, carries no size argument and must hold the whole result. The fixed
 * widths the library assumes are stated per function (260 wide characters
 * for registry strings, version names and the hex text of
 * unsignedChar2WCHAR).
 *
 * Memory: arrays that the library allocates for the caller (UTF8_To_string
 * here, and the lists of enumPrinterPorts, enumLocalPrinters and
 * getPrinterDriverDir) are released with ReleasePointer and with nothing
 * else.
 */
#ifndef POSIO_UTIL_H
#define POSIO_UTIL_H

#include <stdio.h>
#include <wchar.h>

#include "posio/connection.h"

/* Width in wide characters of the buffers of getRegStr, getOsName and
 * unsignedChar2WCHAR, terminator included. */
#define POSIO_UTIL_TEXT_CHARS 260

/* ---- text conversions ---------------------------------------------------
 * Characters the target code page cannot represent become that code page's
 * default replacement character; invalid input sequences are replaced, never
 * reported. A null src or dst is refused: nothing is written (for a null src
 * with a valid dst, dst receives an empty string). */

/* src (UTF-16, terminated) converted to the system ANSI code page, followed
 * by one NUL, in dst. dst must hold the whole result; no size is checked.
 * When the platform cannot convert src at all, dst receives "". */
POSIO_FN(void) wchar2Ansi(const wchar_t* src, char* dst);

/* As wchar2Ansi, into code page 936 (Simplified Chinese, double-byte). The
 * host lists of the discovery functions pass every name through this. */
POSIO_FN(void) wchar2cp936(const wchar_t* src, char* dst POSIO_TEXT(cp936));

/* src (code page 936, NUL-terminated) converted to UTF-16 and terminated in
 * dst; nothing is written past the terminator. dst must hold the whole
 * result. When the platform cannot convert src, dst receives L"". */
POSIO_FN(void) char2wchar936(const char* src POSIO_TEXT(cp936), wchar_t* dst);

/* A new array holding the UTF-8 text utf8 in the system ANSI code page,
 * terminated (one further NUL follows the terminator). The caller releases
 * it with ReleasePointer. Null when utf8 is null or memory runs out. */
POSIO_FN(char*) UTF8_To_string(const char* utf8 POSIO_TEXT(utf8));

/* ---- hex and character tests -------------------------------------------- */

/* Appends the two lowercase hex digits of value, high digit first, to the
 * terminated wide text dst (0x0A appends "0a"). dst is taken to be a buffer
 * of POSIO_UTIL_TEXT_CHARS (260) wide characters: a digit that would not fit
 * with the terminator within those 260 is not appended, so dst stays
 * terminated and nothing is written past its 260 characters. Returns dst;
 * a null dst is returned as null with nothing done. */
POSIO_FN(wchar_t*) unsignedChar2WCHAR(unsigned char value,
                                         wchar_t* dst POSIO_INOUT_BUF(POSIO_UTIL_TEXT_CHARS));

/* Value 0 to 15 of the hex digit c ('0'-'9', 'a'-'f', 'A'-'F'); every other
 * byte gives 0. (The name is spelled so by the interface.) */
POSIO_FN(unsigned char) wchar2UnsigedChar(char c);

/* 1 when every byte of s lies in 0x20..0x7E (bytes 0x80 and above are not
 * visible); "" gives 1, null gives 0. */
POSIO_FN(int) strIsVisible(const char* s);

/* 1 when every byte of s is a decimal digit 0-9; "" gives 1, null gives 0. */
POSIO_FN(int) strIsDigit(const char* s);

/* 1 when s is a decimal integer with an optional leading minus that is
 * followed by at least one digit ("-0" gives 1, "-", "+1", "1.5", "12-"
 * give 0); "" gives 1, null gives 0. */
POSIO_FN(int) strIsRealDigit(const char* s);

/* 1 when c is one of the characters '0' to '9' (U+0030..U+0039) only. */
POSIO_FN(int) wcharIsDigit(wchar_t c);

/* Copies exactly count bytes from src to dst, first to last, whatever their
 * values: it neither stops at a NUL nor pads nor terminates. A count below
 * 1 copies nothing. Returns dst. */
POSIO_FN(char*) myStrncpy(char* dst POSIO_OUT_BUF(count), const char* src POSIO_IN_BUF(count),
                             int count);

/* ---- files --------------------------------------------------------------- */

/* One silent shell copy (SHFileOperationW, FO_COPY) from the list `from` to
 * the list `to`: note the order, destination first. Both are shell lists:
 * names separated by NUL and the list ended by a second NUL. No dialog is
 * shown, prompts are answered yes, missing destination folders are made.
 * 1 when the shell operation succeeded, else 0 (also for a null list). */
POSIO_FN(int) copyDirFiles(const wchar_t* to, const wchar_t* from);

/* 1 when the file or folder path exists, else 0 (also for null). */
POSIO_FN(int) FileIsExist(const wchar_t* path);

/* Length in bytes of the open stream file, or -1 when it cannot be found
 * (null stream, seek or position query failed). On success the stream is
 * left at its start; when the position cannot be read after the seek to the
 * end, it stays at its end. file must be a stream of msvcrt.dll, the C
 * runtime posio.dll uses (a FILE of another runtime is not understood). */
POSIO_FN(long long) GetFileLen(FILE* file);

/* Releases an array that the library allocated for the caller (the result of
 * UTF8_To_string, the lists of enumPrinterPorts, enumLocalPrinters and
 * getPrinterDriverDir). Null is ignored. */
POSIO_FN(void) ReleasePointer(void* p);

/* ---- registry strings ------------------------------------------------------
 * Both open HKEY_LOCAL_MACHINE\subKey with KEY_READ | KEY_WRITE (0x2001F),
 * in the registry view of the calling process, so reading needs write access
 * to the key too. The key lives within the call. The result speaks of
 * opening the key only, not of the value. */

/* Reads valueName under HKLM\subKey into value, a caller buffer of
 * POSIO_UTIL_TEXT_CHARS (260) wide characters (520 bytes).
 * 1: the key opened. The value's bytes are then in the buffer as stored,
 *    unexpanded and whatever their type (a REG_DWORD gives its four bytes);
 *    an empty string value gives "". A missing value leaves the buffer
 *    untouched. Whenever the query delivered data, the buffer is left
 *    terminated within its 260 characters: a value stored without its
 *    terminator gets one after its data, and a value longer than the buffer
 *    is cut to its first 259 characters.
 * 0: the key is missing or cannot be opened for reading and writing; the
 *    buffer is untouched. Also for a null subKey or value. */
POSIO_FN(int) getRegStr(const wchar_t* subKey, const wchar_t* valueName,
                       wchar_t* value POSIO_OUT_BUF(POSIO_UTIL_TEXT_CHARS));

/* Writes value, with its terminator, as REG_SZ valueName under HKLM\subKey.
 * A missing key is not created. A null value writes nothing.
 * 1: the key opened (whether the write itself succeeded is not reported).
 * 0: the key is missing or cannot be opened for reading and writing. */
POSIO_FN(int) setRegStr(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* value);

/* ---- system information --------------------------------------------------- */

/* The display name of the Windows version ("Microsoft Windows 7", ...,
 * "Unknow OS" for versions the table does not know), copied into name, a
 * caller buffer of POSIO_UTIL_TEXT_CHARS (260) wide characters.
 * 1: the version was read; some versions (4.0 on an unknown platform, 4.x,
 *    5.x beyond 5.2, 6.3 and above 6) give no name and leave name untouched.
 * 0: name is null or the version query failed; name is untouched. */
POSIO_FN(int) getOsName(wchar_t* name POSIO_OUT_BUF(POSIO_UTIL_TEXT_CHARS));

/* Fills info with the native system information (the real architecture
 * also when the library runs as a 32-bit process on 64-bit Windows). Does
 * nothing when info is null. */
POSIO_FN(void) SafeGetNativeSystemInfo(SYSTEM_INFO* info);

/* 64 when the native processor architecture is x64 or Itanium, else 32. */
POSIO_FN(int) GetSystemBits(void);

/* The printer-driver environment name: "Windows x64" when is64 is not 0,
 * else "Windows NT x86". A constant of the library; do not release it. */
POSIO_FN(const wchar_t*) getEnvironment(int is64);

/* 1 when the system default language is Chinese (PRC), 0x0804; else 0
 * (also for the other Chinese variants). */
POSIO_FN(int) isChineseOs(void);

/* Enables (enable not 0) or removes for good (enable 0: SE_PRIVILEGE_REMOVED,
 * not mere disabling) the privilege named privilege in the access token
 * token, which the caller opened with TOKEN_ADJUST_PRIVILEGES and closes.
 * 1 when the adjustment call succeeded (also for a privilege the token does
 * not hold), 0 when the system knows no privilege of that name or the call
 * failed. Exported under the name _SetPrivilege by 32- and 64-bit builds
 * alike (there is no "SetPrivilege"). */
POSIO_FN(int) _SetPrivilege(HANDLE token, const wchar_t* privilege, int enable);

#endif /* POSIO_UTIL_H */

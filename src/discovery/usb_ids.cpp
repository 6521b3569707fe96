/*
 * Decides whether a device path belongs to a supported printer by searching its upper-case copy
 * for ID strings. The table test hands each pair to the same two-string test that a search for
 * freely chosen IDs uses, and the formatter builds the strings for that search. The copy lives on
 * the stack, and the table is constant, so calls share no changing state.
 */
#include "discovery/usb_ids.h"

#include <cwchar>

namespace posio {

// The table of supported models. Searched in this order; a path matches
// only an entry's pair, never the vendor of one entry with the product of
// another.
const UsbIdEntry usbIdTable[kUsbIdCount] = {
    {L"VID_2D84", L"PID_5801"}, {L"VID_2D84", L"PID_5802"}, {L"VID_2D84", L"PID_5803"},
    {L"VID_2D84", L"PID_5804"}, {L"VID_2D84", L"PID_5805"}, {L"VID_2D84", L"PID_8001"},
    {L"VID_2D84", L"PID_8002"}, {L"VID_2D84", L"PID_8003"}, {L"VID_2D84", L"PID_8004"},
    {L"VID_2D84", L"PID_8005"}, {L"VID_2D84", L"PID_800A"}, {L"VID_2D84", L"PID_A001"},
    {L"VID_2D84", L"PID_A002"}, {L"VID_2D84", L"PID_B0F1"},
    {L"VID_1A7E", L"PID_0101"}, {L"VID_1A7E", L"PID_0202"},
    {L"VID_3B1C", L"PID_5801"}, {L"VID_3B1C", L"PID_8001"},
    {L"VID_2B71", L"PID_0186"}, {L"VID_1EAF", L"PID_0024"}, {L"VID_20D1", L"PID_7008"},
    {L"VID_28E9", L"PID_0289"}, {L"VID_2FE3", L"PID_0100"}, {L"VID_3C2A", L"PID_2013"},
    {L"VID_3E58", L"PID_0517"}, {L"VID_1CBE", L"PID_0002"}, {L"VID_2207", L"PID_0011"},
    {L"VID_4A19", L"PID_070B"}, {L"VID_1659", L"PID_8965"}, {L"VID_2E3C", L"PID_5750"},
    {L"VID_3412", L"PID_7531"}, {L"VID_4B43", L"PID_3538"},
};

bool wcharToUpper(const wchar_t* source, wchar_t* destination) {
    std::size_t i = 0;
    for (; source[i] != L'\0'; ++i) {
        // One place is held back for the terminator: with 260 characters a source of 259 still
        // fits, and one more empties the copy.
        if (i + 1 >= kPathBufferChars) {
            destination[0] = L'\0';
            return false;
        }
        const wchar_t c = source[i];
        destination[i] = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c;
    }
    destination[i] = L'\0';
    return true;
}

int path_matches_table(const wchar_t* path) {
    if (!path) return 0;
    for (const UsbIdEntry& e : usbIdTable)
        if (path_has_ids(path, e.pidString, e.vidString)) return 1;
    return 0;
}

// Only the path is converted, so idA and idB must already be upper case. The null test comes first
// because wcharToUpper reads source at once.
int path_has_ids(const wchar_t* path, const wchar_t* idA, const wchar_t* idB) {
    if (!path) return 0;
    wchar_t upper[kPathBufferChars] = {};
    if (!wcharToUpper(path, upper)) return 0;
    return std::wcsstr(upper, idA) && std::wcsstr(upper, idB) ? 1 : 0;
}

void format_usb_id(const wchar_t* prefix, unsigned int value, wchar_t* out) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::size_t n = 0;
    // The prefix is cut at 11 characters, which leaves room for eight digits and the terminator in
    // the 20 of out.
    for (; prefix[n] != L'\0' && n < kUsbIdChars - 9; ++n) out[n] = prefix[n];
    wchar_t digits[8];
    int count = 0;
    // Digits are collected lowest first and written out in reverse. The body runs at least once,
    // so 0 yields one digit and three zeros of padding, "0000"; 0x12345 yields five digits and no
    // padding.
    do {
        digits[count++] = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < 4; ++pad) out[n++] = L'0';
    while (count > 0) out[n++] = digits[--count];
    out[n] = L'\0';
}

}  // namespace posio

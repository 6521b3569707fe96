// How configCOM arrives at the settings it offers and applies.
#pragma once

#include <windows.h>

namespace posio {

// The whole DCB at 9600 baud, with the values of the serial connect calls.
void apply_serial_defaults(DCB* dcb);

// Turns the port's current settings into the starting point of configCOM:
// a port with DTR control disabled gets DTR enabled and the XON/XOFF limits
// and characters of the defaults; then a port below 9600 baud becomes the
// full defaults when the host's defaultBaud is exactly 9600.
void adjust_port_settings(DCB* dcb, DWORD defaultBaud);

// Applies the baud rate and parity of a settings text (see setDCB).
void apply_settings_text(DCB* dcb, const wchar_t* text);

}  // namespace posio

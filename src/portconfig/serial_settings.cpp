#include "portconfig/serial_settings.h"

#include "link/serial_setup.h"
#include "portconfig/settings_text.h"

namespace posio {

void apply_serial_defaults(DCB* dcb) { default_dcb(dcb, 9600); }

void adjust_port_settings(DCB* dcb, DWORD defaultBaud) {
    if (dcb->fDtrControl == DTR_CONTROL_DISABLE) {
        dcb->fDtrControl = DTR_CONTROL_ENABLE;
        dcb->XonLim = 2048;
        dcb->XoffLim = 512;
        dcb->XonChar = 0x11;
        dcb->XoffChar = 0x13;
    }
    if (dcb->BaudRate < 9600 && defaultBaud == 9600) apply_serial_defaults(dcb);
}

void apply_settings_text(DCB* dcb, const wchar_t* text) {
    const SerialTextSettings s = parse_serial_settings(text);
    if (s.setBaud) dcb->BaudRate = s.baudRate;
    if (s.setParityCheck) dcb->fParity = s.parityCheck ? 1 : 0;
    if (s.setParity) dcb->Parity = s.parity;
}

}  // namespace posio

// The process-wide connection state and the settings records that the
// connect calls fill. Internal: hosts see them only through the exports.
#pragma once

#include "posio/connection.h"

extern _t_CONFIG_STATE g_configState;
extern DCB g_comDcb;
extern PrinterEnetParamInfo g_netParam;

namespace posio {

// How long a network send may block before it gives up with 770
// (120000 ms; tests shorten it).
extern DWORD g_netSendTimeoutMs;

// Clears every field of the state, so that the kind reads PORT_NONE.
void clear_state(_t_CONFIG_STATE* state);

// Copies name into state->portName (cut to 259 characters) and sets the
// settings pointer, then the kind last: a reader never sees a kind whose
// name or settings are not in place yet.
void record_state(_t_CONFIG_STATE* state, unsigned int kind, const wchar_t* name,
                  void* setting);

}  // namespace posio

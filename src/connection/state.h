// The process-wide connection state and the settings records that the
// connect calls fill. Internal: hosts see them only through the exports.
#pragma once

#include "posio/connection.h"

extern _t_CONFIG_STATE g_configState;
extern DCB g_comDcb;
extern PrinterEnetParamInfo g_netParam;

namespace posio {

// Hosts may call from several threads at once. A connect call holds
// ConnectLock for the whole call, so connects take turns, and writes the
// state only under StateLock; a send or query takes a copy of the state
// under StateLock and works on the copy without holding any lock, so two
// transfers run side by side and none waits behind another.
class ConnectLock {
public:
    ConnectLock();
    ~ConnectLock();
    ConnectLock(const ConnectLock&) = delete;
    ConnectLock& operator=(const ConnectLock&) = delete;
};

class StateLock {
public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// A consistent copy of the recorded connection: the state, with its
// settings pointer moved to the copy of g_comDcb or g_netParam it named.
struct ConnectionCopy {
    _t_CONFIG_STATE state;
    DCB dcb;
    PrinterEnetParamInfo net;
};

// Takes the copy under StateLock.
void copy_connection(ConnectionCopy* copy);

// Clears every field of the state, so that the kind reads PORT_NONE.
void clear_state(_t_CONFIG_STATE* state);

// Copies name into state->portName (cut to 259 characters) and sets the
// settings pointer, then the kind last: a reader never sees a kind whose
// name or settings are not in place yet.
void record_state(_t_CONFIG_STATE* state, unsigned int kind, const wchar_t* name,
                  void* setting);

}  // namespace posio

/*
 * Holds the one recorded connection and the two locks around it. Connect calls clear and record
 * the state under StateLock, and transfers work from copy_connection's snapshot. SRW locks are not
 * recursive, so clear_state and record_state take none and rely on their caller's.
 */
#include "connection/state.h"

#include <cstring>
#include <cwchar>

// Zero at load time; nothing of the library runs when it is loaded.
_t_CONFIG_STATE g_configState;
DCB g_comDcb;
PrinterEnetParamInfo g_netParam;

_t_CONFIG_STATE& _t_CONFIG_STATE::operator=(const _t_CONFIG_STATE& other) {
    if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof(*this));
    return *this;
}

namespace posio {

namespace {
SRWLOCK g_connectLock = SRWLOCK_INIT;
SRWLOCK g_stateLock = SRWLOCK_INIT;
}  // namespace

ConnectLock::ConnectLock() { AcquireSRWLockExclusive(&g_connectLock); }
ConnectLock::~ConnectLock() { ReleaseSRWLockExclusive(&g_connectLock); }
StateLock::StateLock() { AcquireSRWLockExclusive(&g_stateLock); }
StateLock::~StateLock() { ReleaseSRWLockExclusive(&g_stateLock); }

void copy_connection(ConnectionCopy* copy) {
    StateLock lock;
    copy->state = g_configState;
    copy->dcb = g_comDcb;
    copy->net = g_netParam;
    // Without this the snapshot would still point at a global that a later connect may refill.
    // Other pointers, null included, stay as copied.
    if (copy->state.portSetting == &g_comDcb) copy->state.portSetting = &copy->dcb;
    if (copy->state.portSetting == &g_netParam) copy->state.portSetting = &copy->net;
}

void clear_state(_t_CONFIG_STATE* state) {
    std::memset(static_cast<void*>(state), 0, sizeof(*state));
}

void record_state(_t_CONFIG_STATE* state, unsigned int kind, const wchar_t* name,
                  void* setting) {
    const size_t cap = sizeof(state->portName) / sizeof(state->portName[0]);
    size_t n = name ? std::wcslen(name) : 0;
    // Keeps room for the terminator: with a cap of 260, a 300-character name is cut to 259 and
    // index 259 gets the null.
    if (n >= cap) n = cap - 1;
    if (n) std::wmemcpy(state->portName, name, n);
    state->portName[n] = L'\0';
    state->portSetting = setting;
    state->portType = kind;
}

}  // namespace posio

// POSIO_ReadStatus and POSIO_ReadLinkStatus: DLE EOT 1 to 4 on one open of
// a printer's link, the USB port status byte, or a printer queue's state.
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <memory>
#include <vector>

#include "connection/seams.h"
#include "connection/spool.h"
#include "connection/state.h"
#include "connection/status_link.h"
#include "posio/status.h"
#include "util/last_error.h"

namespace {

constexpr unsigned int kDefaultStatusMs = 2000;

// The USB port status byte's share of the bound: a device that answers it
// does so at once, and one that does not must leave time for DLE EOT.
constexpr unsigned long kPortStatusMs = 200;

int read_status(const _t_CONFIG_STATE& state, PosioStatus* s, unsigned int timeoutMs) {
    const unsigned int bound = timeoutMs ? timeoutMs : kDefaultStatusMs;
    const posio::Budget budget(bound);
    int rc = 0;
    if (state.portType == PORT_DRV) {
        HANDLE printer = nullptr;
        rc = posio::open_queue(state.portName, &printer);
        if (rc != 0) return rc;
        rc = posio::read_queue_status(printer, state.portName, s);
        posio::spooler().closePrinter(printer);
        return rc;
    }
    std::unique_ptr<posio::StatusLink> link(posio::open_status_link(state, budget, &rc));
    if (!link) return rc;
    uint8_t port = 0;
    if (link->port_status(&port, budget.at_most(kPortStatusMs)))
        posio::status::take_usb_port(s, port);
    posio::Conversation talk(*link, budget);
    rc = talk.read_status(s);
    link->close(budget);
    if (rc != 0) return rc;
    return s->answered ? 0 : posio::failf(POSIO_RC_NO_ANSWER, 0, "the printer answered nothing within %u ms", bound);
}

// The record is refused before anything is opened; on return it holds
// what was read, all unknown when nothing was.
template <typename Read>
int with_status_record(PosioStatus* status, Read read) {
    if (!status || status->size < sizeof(PosioStatus))
        return posio::fail(POSIO_RC_BAD_ARGUMENT, "status is NULL or its size is below sizeof(PosioStatus)");
    PosioStatus s;
    posio::status::clear(&s);
    const int rc = read(&s);
    if (rc != 0 && rc != POSIO_RC_NO_ANSWER) posio::status::clear(&s);
    *status = s;
    return rc;
}

}  // namespace

namespace posio {

int read_queue_status(HANDLE printer, const wchar_t* name, PosioStatus* s) {
    DWORD needed = 0;
    if (!status_api().getPrinter(printer, 2, nullptr, 0, &needed) && needed < sizeof(PRINTER_INFO_2W))
        return fail_named(POSIO_RC_NO_ANSWER, "GetPrinterW on ", name, GetLastError());
    if (needed < sizeof(PRINTER_INFO_2W))
        return fail_named(POSIO_RC_NO_ANSWER, "GetPrinterW gave no level 2 record on ", name, 0);
    std::vector<BYTE> info;
    try {
        info.resize(needed);
    } catch (const std::bad_alloc&) {
        return fail(POSIO_RC_NO_ANSWER, "no memory for the queue's state");
    }
    if (!status_api().getPrinter(printer, 2, info.data(), needed, &needed))
        return fail_named(POSIO_RC_NO_ANSWER, "GetPrinterW on ", name, GetLastError());
    const PRINTER_INFO_2W* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    status::take_queue(s, p->Status, p->Attributes);
    return 0;
}

}  // namespace posio

POSIO_FN(int) POSIO_ReadStatus(PosioStatus* status, unsigned int timeoutMs) {
    return with_status_record(status, [&](PosioStatus* s) {
        posio::ConnectionCopy copy;
        posio::copy_connection(&copy);
        if (copy.state.portType == PORT_NONE) return posio::fail(RC_NO_DEVICE, "no connection is recorded");
        return read_status(copy.state, s, timeoutMs);
    });
}

POSIO_FN(int) POSIO_ReadLinkStatus(const _t_CONFIG_STATE* link, PosioStatus* status,
                                   unsigned int timeoutMs) {
    if (!link) return posio::fail(POSIO_RC_BAD_ARGUMENT, "link is NULL");
    return with_status_record(status, [&](PosioStatus* s) {
        // The host's record is read once, into a copy: its name may lack a
        // terminator, and another thread may change it under the call.
        _t_CONFIG_STATE state;
        std::memcpy(static_cast<void*>(&state), link, sizeof state);
        state.portName[sizeof state.portName / sizeof state.portName[0] - 1] = L'\0';
        if (state.portType == PORT_NONE) return posio::fail(RC_NO_DEVICE, "the link record's portType is PORT_NONE");
        return read_status(state, s, timeoutMs);
    });
}

// The parallel-port dialog and the spooler-style allocation exports.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "link/port_name.h"
#include "posio/portconfig.h"
#include "posio/util.h"
#include "util/last_error.h"
#include "util/system_dll.h"

namespace {

// The dialog procedures of hosts expect the name in 32 characters.
constexpr std::size_t kLptNameMax = 31;

}  // namespace

POSIO_FN(int) configLPT(const wchar_t* portName, unsigned short dialogId, DLGPROC dialogProc) {
    wchar_t name[kLptNameMax + 1];
    if (!posio::copy_port_name(portName, name, kLptNameMax))
        return posio::fail(RC_LPT_OPEN, "the port name is NULL or longer than 31 characters");

    LptDialogParam param;
    std::memset(&param, 0, sizeof param);
    param.portName = name;

    // Parallel ports are set up through the printer settings key; a system
    // without it has nothing for the dialog to work on.
    wchar_t timeout[POSIO_UTIL_TEXT_CHARS];
    std::memset(timeout, 0, sizeof timeout);
    if (!getRegStr(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                   L"TransmissionRetryTimeout", timeout))
        return posio::fail(RC_LPT_TIMEOUT_SETTING);  // the step is getRegStr's

    // No module handle: the template is in the host's executable.
    // Without the window system the dialog fails to show, as any dialog
    // that cannot be shown does.
    if (posio::system_dll_ready(posio::SystemDll::Windows))
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(dialogId), nullptr, dialogProc,
                        reinterpret_cast<LPARAM>(&param));
    return RC_OK;
}

POSIO_FN(void*) AllocSplMem(unsigned int size) {
    void* block = GlobalAlloc(GMEM_FIXED, size);
    if (block == nullptr) return posio::failed(nullptr, "GlobalAlloc", GetLastError());
    std::memset(block, 0, size);
    return block;
}

POSIO_FN(int) FreeSplMem(void* block) {
    return GlobalFree(block) == nullptr ? 1 : posio::failed(0, "GlobalFree", GetLastError());
}

POSIO_FN(wchar_t*) AllocSplStr(const wchar_t* text) {
    if (text == nullptr) return posio::failed(nullptr, "text is NULL");
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(AllocSplMem(static_cast<unsigned int>(bytes)));
    if (copy != nullptr) std::memcpy(copy, text, bytes);
    return copy;
}

POSIO_FN(int) FreeSplStr(wchar_t* block) { return FreeSplMem(block); }

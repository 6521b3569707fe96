// File helpers: the shell copy, the existence test, stream length, and the
// release function for arrays the library hands out.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>

#include "posio/util.h"
#include "util/alloc.h"
#include "util/system_dll.h"
#include "util/last_error.h"

POSIO_FN(int) copyDirFiles(const wchar_t* to, const wchar_t* from) {
    if (!to || !from) return posio::failed(0, "to or from is NULL");
    if (!posio::system_dll_ready(posio::SystemDll::Shell)) return posio::failed(0, "load shell32.dll", GetLastError());
    SHFILEOPSTRUCTW op = {};
    op.hwnd = nullptr;
    op.wFunc = FO_COPY;
    op.pFrom = from;
    op.pTo = to;
    // Silent, yes to every prompt, make missing folders, and no error box:
    // the host may call this from a thread with no one to answer a dialog.
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    const int rc = SHFileOperationW(&op);
    return rc == 0 ? 1 : posio::failed(0, "SHFileOperationW", static_cast<unsigned long>(rc));
}

POSIO_FN(int) FileIsExist(const wchar_t* path) {
    if (!path) return 0;
    // The same question without the shell's helper: a missing helper must
    // not make an existing file look absent.
    if (!posio::system_dll_ready(posio::SystemDll::ShellPaths))
        return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    return PathFileExistsW(path) == TRUE ? 1 : 0;
}

POSIO_FN(long long) GetFileLen(FILE* file) {
    long long len = -1;
    if (!file) return posio::failed(len, "file is NULL");
    if (fseek(file, 0, SEEK_END) != 0) return posio::failed(len, "fseek to the end", GetLastError());
    {
        fpos_t pos;
        if (fgetpos(file, &pos) == 0) {
            fseek(file, 0, SEEK_SET);
            len = static_cast<long long>(pos);
        }
    }
    return len;
}

POSIO_FN(void) ReleasePointer(void* p) { posio::util::release_array(p); }

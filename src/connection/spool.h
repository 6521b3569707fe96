// A printer queue's steps, shared by the spooler transport (PrinterDevice)
// and the status layer's job: opening the queue, and one raw job of one
// page. Each failing step records itself (util/last_error.h).
#pragma once

#include <windows.h>

namespace posio {

// Opens a printer queue with full access through the spooler seam: 0 with
// *printer open, or RC_DRV_OPEN ("load winspool.drv", "OpenPrinterW on
// <name>").
int open_queue(const wchar_t* name, HANDLE* printer);

// StartDocPrinterW (level 1, "RAW"), StartPagePrinter, WritePrinter,
// EndPagePrinter and EndDocPrinterW on an open queue; a step that fails
// ends what was started. 0, or the failing step's code (RC_DRV_START_DOC to
// RC_DRV_END_DOC, RC_DRV_WRITE_SHORT). *jobId is StartDocPrinter's id (0
// when it failed), *written what WritePrinter took.
int spool_raw(HANDLE printer, const unsigned char* data, unsigned int length, DWORD* jobId,
              DWORD* written);

}  // namespace posio

#include "connection/handle.h"

namespace posio {

bool handle_is_open(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void close_handle(HANDLE* h) {
    if (handle_is_open(*h)) {
        CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
    }
}

}  // namespace posio

#include "discovery/host_list.h"

#include <cstring>
#include <cwchar>

namespace posio {

bool HostList::add(const char* name, std::size_t len) {
    if (full_) return false;
    if (len == 0) return true;
    if (len >= cap_ - used_) {  // the name plus its NUL would pass the end
        full_ = true;
        return false;
    }
    std::memcpy(buf_ + used_, name, len);
    // The NUL is written although hosts pass a zero-filled buffer: a host
    // that reuses its buffer then still finds each name terminated.
    buf_[used_ + len] = '\0';
    used_ += len + 1;
    ++count_;
    return true;
}

bool WidePathList::add(const wchar_t* path, std::size_t len) {
    if (full_) return false;
    if (len >= cap_ - used_) {
        full_ = true;
        return false;
    }
    std::wmemcpy(buf_ + used_, path, len);
    buf_[used_ + len] = L'\0';
    used_ += len + 1;
    ++count_;
    return true;
}

}  // namespace posio

// The library's one lock: a slim reader/writer lock taken exclusively. It
// is zero at load (SRWLOCK_INIT), so nothing runs when the library is
// loaded, and taking it can neither fail nor throw, so no exception can
// leave an export through it.
#pragma once

#include <windows.h>

namespace posio {

class Guard {
public:
    explicit Guard(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Guard() { ReleaseSRWLockExclusive(&lock_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace posio

// Records of the status layer as a host hands them in: the size set and
// every other byte filled, so that a field the call leaves unwritten shows.
#pragma once

#include <cstring>

#include "posio/status.h"

inline PosioStatus blank_status() {
    PosioStatus s;
    std::memset(&s, 0x5A, sizeof s);
    s.size = sizeof s;
    return s;
}

inline PosioJob blank_job() {
    PosioJob j;
    std::memset(&j, 0x5A, sizeof j);
    j.size = sizeof j;
    return j;
}

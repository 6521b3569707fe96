// The one form of a test seam. Each subsystem that needs one keeps a single
// record of replaceable values and platform functions in its seams.h,
// reached through an accessor; the library's own code only reads it, and
// only white-box tests (linked against posio_core) change it, each behind a
// SeamOverride that puts the record back when the test's scope ends. A seam
// exists only where the test platform cannot show a case (Wine does not
// serve a property, a spooler never refuses a step) or where a real wait
// would take minutes.
#pragma once

namespace posio {

template <typename Seams>
class SeamOverride {
public:
    explicit SeamOverride(Seams& seams) : seams_(seams), saved_(seams) {}
    ~SeamOverride() { seams_ = saved_; }
    SeamOverride(const SeamOverride&) = delete;
    SeamOverride& operator=(const SeamOverride&) = delete;

private:
    Seams& seams_;
    Seams saved_;
};

}  // namespace posio

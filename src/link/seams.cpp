#include "link/seams.h"

namespace posio {

Timing& timing() {
    // Made on first use, not at load: nothing of the library runs then.
    static Timing record;
    return record;
}

}  // namespace posio

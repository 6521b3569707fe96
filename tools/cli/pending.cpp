// Commands whose library parts are not in this build yet.
#include <cstdio>

#include "commands.h"
#include "posio/posio.h"

namespace cli {

static int not_built(const char* what) {
    std::fprintf(stderr, "posio: %s is not available in this build.\n", what);
    return kUsage;
}

int cmd_image(const Args&) { return not_built("image"); }

}  // namespace cli

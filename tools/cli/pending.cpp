// Commands whose library parts are not in this build yet.
#include <cstdio>

#include "commands.h"
#include "posio/posio.h"

namespace cli {

static int not_built(const char* what) {
    std::fprintf(stderr, "posio: %s is not available in this build.\n", what);
    return kUsage;
}

int connect_usb(const Args&) { return not_built("USB"); }
int cmd_list(const Args&) { return not_built("list"); }
int cmd_search(const Args&) { return not_built("search"); }
int cmd_image(const Args&) { return not_built("image"); }

}  // namespace cli

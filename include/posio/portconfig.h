/* posio portconfig exports. */
#ifndef POSIO_PORTCONFIG_H
#define POSIO_PORTCONFIG_H

#include "posio/connection.h"

#endif /* POSIO_PORTCONFIG_H */

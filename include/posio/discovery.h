/* posio discovery exports. */
#ifndef POSIO_DISCOVERY_H
#define POSIO_DISCOVERY_H

#include "posio/connection.h"

#endif /* POSIO_DISCOVERY_H */

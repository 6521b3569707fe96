/* posio: everything a host needs, in one include. */
#ifndef POSIO_POSIO_H
#define POSIO_POSIO_H

#include "posio/connection.h"

#endif

/* posio util exports. */
#ifndef POSIO_UTIL_H
#define POSIO_UTIL_H

#include "posio/connection.h"

#endif /* POSIO_UTIL_H */

/* posio bitmap exports. */
#ifndef POSIO_BITMAP_H
#define POSIO_BITMAP_H

#include "posio/connection.h"

#endif /* POSIO_BITMAP_H */

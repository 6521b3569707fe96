/* posio netsearch exports. */
#ifndef POSIO_NETSEARCH_H
#define POSIO_NETSEARCH_H

#include "posio/connection.h"

#endif /* POSIO_NETSEARCH_H */

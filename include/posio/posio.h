/* posio: everything a host needs, in one include. */
#ifndef POSIO_POSIO_H
#define POSIO_POSIO_H

#include "posio/connection.h"

#include "posio/diagnostics.h"

#include "posio/status.h"

#include "posio/discovery.h"

#include "posio/netsearch.h"

#include "posio/portconfig.h"

#include "posio/bitmap.h"

#include "posio/util.h"

#endif

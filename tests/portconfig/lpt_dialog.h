// The test program's own parallel-port dialog template.
#pragma once

#define IDD_TEST_LPT 201

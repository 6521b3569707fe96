/* A host that links posio.dll, so that the loader maps it (and whatever it
 * imports) before main, and exits at once. */
#include "posio/connection.h"

int main(void) {
    /* One export named, so that the link keeps the import of posio.dll. */
    int (*volatile send)(const unsigned char*, unsigned int) = VARO_SendCmd;
    return send ? 0 : 1;
}

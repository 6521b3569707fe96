/* The README's example: connect to a network printer, send a receipt, ask
 * for its status. Usage: hello [address [port]] */
#include <stdio.h>
#include <stdlib.h>
#include "posio/posio.h"

int main(int argc, char** argv) {
    static const unsigned char receipt[] = "\x1b@Hello from posio\n\x1dV\x42\x03";
    const char* address = argc > 1 ? argv[1] : "127.0.0.1";
    unsigned short port = (unsigned short)(argc > 2 ? atoi(argv[2]) : 9100);
    int rc = VARO_NetConnect(address, port);          /* probes within 1 s, records the printer */
    if (rc == RC_OK) rc = VARO_SendCmd(receipt, sizeof receipt - 1);  /* one TCP connection */
    if (rc == RC_OK) {
        const unsigned char query[] = {0x10, 0x04, 0x01};  /* DLE EOT 1: printer status */
        unsigned char status[8];
        unsigned int len = sizeof status;             /* capacity in, count out */
        rc = VARO_QueryCmd(query, sizeof query, status, &len);
        if (rc == RC_OK) printf("status byte %02X\n", status[0]);
    }
    printf("result %d\n", rc);                        /* 0, or a code of posio/connection.h */
    return rc == RC_OK ? 0 : 1;
}

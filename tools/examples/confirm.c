/* The README's second example: check a network printer's status, then print
 * a receipt and find out whether it was printed. Usage: confirm [address [port]] */
#include <stdio.h>
#include <stdlib.h>
#include "posio/posio.h"

static const char* part(int value) {
    return value == POSIO_YES ? "yes" : value == POSIO_NO ? "no" : "unknown";
}

int main(int argc, char** argv) {
    static const unsigned char receipt[] = "\x1b@Printed, and confirmed\n\x1dV\x42\x03";
    const char* address = argc > 1 ? argv[1] : "127.0.0.1";
    unsigned short port = (unsigned short)(argc > 2 ? atoi(argv[2]) : 9100);
    PosioStatus status;
    PosioJob job;
    int rc = VARO_NetConnect(address, port);
    if (rc != RC_OK) {
        printf("connect: %d\n", rc);
        return 1;
    }

    status.size = sizeof status;                   /* every record starts with its size */
    rc = POSIO_ReadStatus(&status, 2000);          /* DLE EOT 1-4, 2 s in all */
    printf("status %d: online %s, paper out %s, near end %s, cover open %s\n", rc,
           part(status.online), part(status.paperOut), part(status.paperNearEnd),
           part(status.coverOpen));

    job.size = sizeof job;
    rc = POSIO_SendJob(receipt, sizeof receipt - 1, POSIO_JOB_CHECK_FIRST, 10000, &job);
    switch (job.outcome) {
    case POSIO_JOB_PRINTED: printf("printed, confirmed by the printer\n"); break;
    case POSIO_JOB_SENT_UNCONFIRMED: printf("sent, but not confirmed\n"); break;
    case POSIO_JOB_NOT_SENT: printf("not sent: %d\n", rc); break;  /* paper out, cover open, offline */
    case POSIO_JOB_STOPPED: printf("stopped during the job: %d\n", rc); break;
    case POSIO_JOB_NO_ANSWER: printf("no answer\n"); break;
    default: printf("link error %d\n", rc); break;
    }
    return rc == RC_OK ? 0 : 2;
}

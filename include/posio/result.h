/*
 * posio result codes: the one table of them. Every connection, list,
 * port-settings and status call returns 0 or one of these; any other code
 * is the link family times 256 plus a step (serial 0x1nn, parallel 0x2nn,
 * network 0x3nn, USB 0x4nn, spooler 0x5nn and 0x6nn), and step 0 of a
 * family is the failure of that family's discovery list. Family 0x7nn is
 * the status layer's (posio/status.h): what the printer reported, or what
 * became of a job, rather than a step of a link.
 *
 * POSIO_RESULT_CODES lists each code once: its name, its value and what it
 * means. The enum below is made from it, and a program that wants a text
 * or a list of every code can expand it the same way:
 *     #define NAME_OF(name, value, meaning) case value: return #name;
 *     switch (rc) { POSIO_RESULT_CODES(NAME_OF) }
 * Plain C; needs no Windows header.
 */
#ifndef POSIO_RESULT_H
#define POSIO_RESULT_H

#define POSIO_RESULT_CODES(X)                                                              \
    X(RC_OK, 0, "success")                                                                 \
    X(RC_NO_DEVICE, 3, "no connection is recorded: no connect succeeded, or the last failed") \
    X(RC_COM_LIST, 0x100, "the serial port list cannot be made")                           \
    X(RC_COM_OPEN, 0x101, "the serial port cannot be opened")                              \
    X(RC_COM_WRITE, 0x102, "a serial write failed, was short or stuck")                    \
    X(RC_COM_READ, 0x103, "a serial read failed, timed out or got nothing")                \
    X(RC_COM_SETTING, 0x104, "the port refused the serial settings")                       \
    X(RC_COM_NO_SETTING, 0x105, "the serial device has no settings to apply")              \
    X(RC_COM_GET_SETTING, 0x106, "the port's current settings cannot be read")             \
    X(RC_LPT_LIST, 0x200, "the parallel port list cannot be made")                         \
    X(RC_LPT_OPEN, 0x201, "the parallel port cannot be opened")                            \
    X(RC_LPT_WRITE, 0x202, "a parallel write failed or stuck")                             \
    X(RC_LPT_READ, 0x203, "a parallel read failed or got nothing in time")                 \
    X(RC_LPT_TIMEOUT_SETTING, 0x204, "the parallel time-out setting cannot be read")       \
    X(RC_NET_CONNECT, 0x301, "the network printer cannot be connected")                    \
    X(RC_NET_SEND, 0x302, "sending to the network printer failed or ran out of time")      \
    X(RC_NET_RECV, 0x303, "the network printer did not answer: closed, failed or timed out") \
    X(RC_USB_LIST, 0x400, "no supported USB printer was found")                            \
    X(RC_USB_OPEN, 0x401, "the USB device path cannot be opened or is not a device path")  \
    X(RC_USB_WRITE, 0x402, "a USB write failed or was stuck")                              \
    X(RC_USB_READ, 0x403, "a USB read failed, timed out or got nothing")                   \
    X(RC_USB_WRITE_SHORT, 0x404, "a USB write took fewer bytes than given")                \
    X(RC_DRV_LIST, 0x500, "the local printers cannot be listed")                           \
    X(RC_DRV_OPEN, 0x501, "the printer cannot be opened through the spooler")              \
    X(RC_DRV_WRITE, 0x502, "the spooler refused the data")                                 \
    X(RC_DRV_START_DOC, 0x600, "the spooler document cannot be started")                   \
    X(RC_DRV_START_PAGE, 0x601, "the page cannot be started")                              \
    X(RC_DRV_END_PAGE, 0x602, "the page cannot be ended")                                  \
    X(RC_DRV_END_DOC, 0x603, "the document cannot be ended")                               \
    X(RC_DRV_WRITE_SHORT, 0x604, "the spooler took fewer bytes than given")               \
    X(POSIO_RC_BAD_ARGUMENT, 0x701, "an argument is missing, too small or out of range")    \
    X(POSIO_RC_NO_ANSWER, 0x702, "the printer did not answer within the bound")            \
    X(POSIO_RC_UNCONFIRMED, 0x703, "the job was sent, but the printer did not confirm it") \
    X(POSIO_RC_PAPER_OUT, 0x704, "the printer is out of paper")                            \
    X(POSIO_RC_COVER_OPEN, 0x705, "the printer's cover is open")                           \
    X(POSIO_RC_OFFLINE, 0x706, "the printer is offline")                                   \
    X(POSIO_RC_PRINTER_ERROR, 0x707, "the printer or its queue reports an error")

/* The trailing comma the expansion leaves is valid C99 and C++11. */
#define POSIO_RESULT_ENUM_(name, value, meaning) name = value,
enum { POSIO_RESULT_CODES(POSIO_RESULT_ENUM_) };
#undef POSIO_RESULT_ENUM_

#endif /* POSIO_RESULT_H */

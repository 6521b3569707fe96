#!/usr/bin/env python3
"""Small clients that wait for the printer's answers, written from the
command reference: one enables automatic status back (GS a n) and waits for
its blocks, one asks GS r / GS I / DLE EOT / DLE DC4 7 and waits for each
answer, one sends a job with a process-ID request (GS ( H 48) and a DLE EOT
behind it, one sends a job that the paper runs out in.

Usage: status_clients.py asb PORT READY_FILE     (prints each block; ends on paper end)
       status_clients.py ask PORT                (prints each answer)
       status_clients.py confirm PORT            (prints the answers in the order they came)
       status_clients.py stopped PORT READY_FILE (prints the answers; the process ID last)"""
import socket
import sys
import time


def read_exact(s, n, timeout):
    s.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise SystemExit("closed after %r" % data)
        data += chunk
    return data


def read_block(s, timeout):
    # An automatic status back block: a first byte xxx1xx00, then three
    # bytes 0xx0xxxx.
    while True:
        first = read_exact(s, 1, timeout)
        if first[0] & 0x93 == 0x10:
            rest = read_exact(s, 3, timeout)
            if all(b & 0x90 == 0 for b in rest):
                return first + rest


def asb(port, ready):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(b"\x1da\xff")  # report drawer, on/offline, errors, paper
    block = read_block(s, 3)
    print("asb", block.hex(), flush=True)
    open(ready, "w").close()
    deadline = time.time() + 20
    while time.time() < deadline:
        block = read_block(s, 20)
        print("asb", block.hex(), flush=True)
        if block[2] & 0x0C:  # paper roll end
            break
    s.sendall(b"\x1da\x00")
    s.close()


def ask(port):
    requests = [("gsr1", b"\x1dr\x01", 1), ("gsr2", b"\x1dr\x32", 1), ("eot2", b"\x10\x04\x02", 1),
                ("gsi1", b"\x1dI\x01", 1), ("gsi67", b"\x1dIC", None),
                ("named1", b"\x10\x14\x07\x01", 4)]
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    for name, req, n in requests:
        s.sendall(req)
        if n:
            answer = read_exact(s, n, 3)
        else:  # "_" text NUL
            answer = b""
            while not answer.endswith(b"\x00"):
                answer += read_exact(s, 1, 3)
        print(name, answer.hex(), flush=True)
    s.close()


def read_answer(s, timeout):
    """One answer, told apart by its first byte: a process-ID response
    (37 22 d1 d2 d3 d4 00), an automatic status back block (xxx1xx00), or a
    real-time status byte (0xx1xx10)."""
    first = read_exact(s, 1, timeout)
    if first[0] == 0x37:
        rest = read_exact(s, 6, timeout)
        if rest[0] != 0x22 or rest[5] != 0:
            raise SystemExit("bad process-ID response %r" % (first + rest))
        return "proc " + rest[1:5].decode()
    if first[0] & 0x93 == 0x10:
        return "asb " + (first + read_exact(s, 3, timeout)).hex()
    if first[0] & 0x93 == 0x12:
        return "status " + first.hex()
    raise SystemExit("unexpected byte %r" % first)


def job(lines):
    return b"\x1b@" + b"".join(b"line %04d of the job\n" % i for i in range(lines))


PROCESS_ID = b"\x1d(H\x06\x00\x30\x30" + b"0042"


def confirm(port):
    # The DLE EOT goes behind the process-ID request: a printer answers it
    # on arrival, and the process ID once the job before it was taken in.
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(job(300) + PROCESS_ID + b"\x10\x04\x01")
    for _ in range(2):
        print(read_answer(s, 30), flush=True)
    s.close()


def stopped(port, ready):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(b"\x1da\x0f")
    print(read_answer(s, 5), flush=True)
    s.sendall(job(50) + PROCESS_ID)
    print(read_answer(s, 10), flush=True)  # the block that tells of paper end
    for n in (2, 4):
        s.sendall(b"\x10\x04" + bytes([n]))
        print(read_answer(s, 5), flush=True)
    # A new roll (the test types "online"): the job prints on, and the
    # process ID comes after all of it.
    open(ready, "w").close()
    while True:
        answer = read_answer(s, 20)
        print(answer, flush=True)
        if answer.startswith("proc"):
            break
    s.close()


if __name__ == "__main__":
    if sys.argv[1] == "asb":
        asb(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "confirm":
        confirm(int(sys.argv[2]))
    elif sys.argv[1] == "stopped":
        stopped(int(sys.argv[2]), sys.argv[3])
    else:
        ask(int(sys.argv[2]))

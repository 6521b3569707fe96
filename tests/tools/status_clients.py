#!/usr/bin/env python3
"""Small clients that wait for the printer's answers, written from the
command reference: one enables automatic status back (GS a n) and waits for
its blocks, one asks GS r / GS I / DLE EOT and waits for each answer.

Usage: status_clients.py asb PORT READY_FILE   (prints each block; ends on paper end)
       status_clients.py ask PORT              (prints each answer)"""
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
                ("gsi1", b"\x1dI\x01", 1), ("gsi67", b"\x1dIC", None)]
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


if __name__ == "__main__":
    if sys.argv[1] == "asb":
        asb(int(sys.argv[2]), sys.argv[3])
    else:
        ask(int(sys.argv[2]))

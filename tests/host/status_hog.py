#!/usr/bin/env python3
"""A local process that tries to keep scrapes of wxhost's status endpoint from their answer.

    status_hog.py PORT|PATH hold|flood CONNECTIONS SECONDS

hold: holds CONNECTIONS connections (as many as the endpoint takes) without sending anything on
them, and opens a new one as soon as the endpoint closes one. flood: opens new connections as
fast as it can, keeping the last 2 * CONNECTIONS of them open. Prints "ready" once it holds
CONNECTIONS, runs until SECONDS have passed or its standard input ends, and prints "opened N".
At most MAX_CONNECTIONS connections in all; loopback or a Unix-domain socket only.
"""

import select
import socket
import sys
import time

MAX_CONNECTIONS = 200_000
CONNECT_TIMEOUT = 10.0


def connector(address):
    if address.isdigit():
        return lambda: socket.create_connection(("127.0.0.1", int(address)), timeout=CONNECT_TIMEOUT)

    def connect():
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(CONNECT_TIMEOUT)
        try:
            sock.connect(address)
        except OSError:
            sock.close()
            raise
        return sock
    return connect


def main():
    address, mode, count, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    connect = connector(address)
    opened = count
    held = [connect() for _ in range(count)]
    print("ready", flush=True)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end and opened < MAX_CONNECTIONS:
            if select.select([sys.stdin], [], [], 0)[0] and not sys.stdin.buffer.read1(1):
                break
            if mode == "flood":
                try:
                    held.append(connect())
                except BlockingIOError:  # the socket's queue is full: again at once
                    continue
                opened += 1
                if len(held) > 2 * count:
                    held.pop(0).close()
                continue
            closed = select.select(held, [], [], 0.01)[0]
            for sock in closed:
                try:
                    if sock.recv(1024):
                        continue
                except OSError:
                    pass
                sock.close()
                held[held.index(sock)] = connect()
                opened += 1
    finally:
        for sock in held:
            sock.close()
    print(f"opened {opened}", flush=True)


if __name__ == "__main__":
    main()

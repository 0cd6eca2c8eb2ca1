#!/usr/bin/env python3
"""A local process that tries to keep scrapes of wxhost's status endpoint from their answer.

    status_hog.py PORT|PATH hold|flood silent|partial CONNECTIONS SECONDS

hold: holds CONNECTIONS connections (as many as the endpoint takes) and opens a new one as soon
as the endpoint closes one. flood: opens new connections as fast as it can, keeping the last
2 * CONNECTIONS of them open. On each connection it sends nothing (silent), or the start of a
request that it never finishes (partial: the system hands over a TCP connection that has sent
something at once). Prints "ready" once it holds CONNECTIONS, runs until SECONDS have passed or
its standard input ends, and prints "opened N". At most MAX_CONNECTIONS connections in all;
loopback or a Unix-domain socket only.
"""

import select
import socket
import sys
import time

MAX_CONNECTIONS = 200_000
CONNECT_TIMEOUT = 10.0
REQUEST_START = b"GET /metrics HTTP/1.1\r\nHost: x\r\n"


def connector(address, partial):
    def connect():
        if address.isdigit():
            sock = socket.create_connection(("127.0.0.1", int(address)), timeout=CONNECT_TIMEOUT)
        else:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(CONNECT_TIMEOUT)
            try:
                sock.connect(address)
            except OSError:
                sock.close()
                raise
        if partial:
            try:
                sock.sendall(REQUEST_START)
            except OSError:  # already pushed out: closed on the next look
                pass
        return sock
    return connect


def main():
    address, mode, sending = sys.argv[1], sys.argv[2], sys.argv[3]
    count, seconds = int(sys.argv[4]), float(sys.argv[5])
    connect = connector(address, sending == "partial")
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

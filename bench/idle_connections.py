#!/usr/bin/env python3
"""Resident memory of a server before and while it holds many idle kept-alive connections.

Opens COUNT connections to HOST:PORT, spread over SOURCES source addresses 127.0.1.1, 127.0.1.2, ...
(so that a server's per-address cap is not what stops them), sends one GET of PATH on each and
reads its whole answer, then leaves every connection idle. Prints one line:
    "<kB before> <kB with the connections> <connections still open>"
where the kB are the sum of VmRSS over PIDS (for nginx: the master and its workers).
The memory is read SETTLE seconds (default 1) after the last answer: a server that gives the
buffers of idle connections back after a while shows it only then. Everything is bounded:
DEADLINE seconds to open the connections, or it fails.
"""
import os
import selectors
import socket
import sys
import time


def resident_kb(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def read_answer(connection, deadline):
    """Reads one answer whose length is given by Content-Length; fails on anything else."""
    data = b""
    while b"\r\n\r\n" not in data:
        data += receive(connection, deadline)
    head, _, body = data.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if not head.startswith(b"HTTP/1.1 200") or length is None:
        raise RuntimeError("unexpected answer: " + head.split(b"\r\n")[0].decode(errors="replace"))
    while len(body) < length:
        body += receive(connection, deadline)


def receive(connection, deadline):
    connection.settimeout(max(0.1, deadline - time.monotonic()))
    chunk = connection.recv(65536)
    if not chunk:
        raise RuntimeError("the server closed a connection before answering")
    return chunk


def still_open(connections):
    """Connections that are neither readable (EOF or unexpected data) nor in error."""
    selector = selectors.DefaultSelector()
    for connection in connections:
        selector.register(connection, selectors.EVENT_READ)
    readable = {key.fileobj for key, _ in selector.select(timeout=0)}
    selector.close()
    return sum(1 for connection in connections if connection not in readable)


def main():
    if len(sys.argv) < 7:
        sys.exit("usage: idle_connections.py HOST PORT PATH COUNT SOURCES PID...")
    host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    count, sources = int(sys.argv[4]), int(sys.argv[5])
    pids = [int(pid) for pid in sys.argv[6:]]
    deadline = time.monotonic() + float(os.environ.get("DEADLINE", "60"))
    request = f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode()

    before = resident_kb(pids)
    connections = []
    try:
        for i in range(count):
            if time.monotonic() > deadline:
                raise RuntimeError(f"only {i} connections opened in time")
            connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            connections.append(connection)
            connection.bind((f"127.0.1.{1 + i % sources}", 0))
            connection.settimeout(max(0.1, deadline - time.monotonic()))
            connection.connect((host, port))
            connection.sendall(request)
            read_answer(connection, deadline)
        # Let the server finish whatever it does after an answer and with idle connections.
        time.sleep(float(os.environ.get("SETTLE", "1")))
        with_connections = resident_kb(pids)
        print(before, with_connections, still_open(connections), flush=True)
    finally:
        for connection in connections:
            connection.close()


if __name__ == "__main__":
    try:
        main()
    except (OSError, RuntimeError) as error:
        sys.exit(f"idle_connections.py: {error}")

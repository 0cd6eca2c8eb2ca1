"""What the Windows tests share: a file of this machine as wine's programs name it, a free
loopback port, and one GET on loopback."""

import http.client
import os
import socket


def windows_path(path):
    """The path as wine's programs name a file of this machine: its root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(port, target, timeout):
    """The status and body of the answer to a GET on 127.0.0.1."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()

"""A small HTTP(S) server that answers the platform's check of an interface address the way a
hostile endpoint might, one way per path: /WAY/wxapi.php. It writes its answers byte by byte as
given, framing included, so that an answer can be malformed, endless or slow: an endless part is
repeated until the client goes away, or for at most ENDLESS_BYTES bytes and ENDLESS_SECONDS
seconds. The ways in CHECKED check signatures as the platform makes them (see broken_endpoints.py);
the others answer every request alike.
"""

import socket
import socketserver
import ssl
import time
import urllib.parse

from broken_endpoints import ServerThread, platform_signature

ENDLESS_BYTES = 256 * 1024 * 1024
ENDLESS_SECONDS = 30
DRIP_INTERVAL = 0.1
MAX_REQUEST_BYTES = 16 * 1024

CHUNKED = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
# A whole header whose body then comes a byte at a time.
DRIP_BODY_HEAD = b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n"
# A chunked answer's first chunk, then a chunk line whose extension comes a byte at a time.
DRIP_CHUNK_LINE_HEAD = CHUNKED + b"1\r\nx\r\n1;"

# Text a terminal acts on, or that reorders the line it is on, in the forms that HTTP lets through
# in a reason phrase and a field value: a right-to-left override, a control sequence introducer
# (U+009B), an operating system command made of C1 controls that would write the clipboard, and a
# raw 0x9B byte (a CSI to an 8-bit terminal).
DISGUISED = "\u202e \u009b31m \u009d52;c;aGk=\u009c".encode() + b" \x9b2J"
# The same as the check must print it: escaped as its server's log escapes text from outside.
DISGUISED_ESCAPED = "\\u202E \\u009B31m \\u009D52;c;aGk=\\u009C \\x9B2J"


def whole(status_line, fields, body):
    head = status_line + b"\r\n" + b"".join(name + b": " + value + b"\r\n" for name, value in fields)
    return head + b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body


class Answer:
    """What is written: `start`, then `endless` over and over (without end), or `start` a byte at a
    time every DRIP_INTERVAL seconds (`drip`), all but its first `drip_from` bytes, which go at
    once; or nothing at all, the connection held until the client goes away (`silent`)."""

    def __init__(self, start, endless=None, drip=False, drip_from=0, silent=False):
        self.start, self.endless, self.drip, self.drip_from = start, endless, drip, drip_from
        self.silent = silent


def _ok(echo):
    return whole(b"HTTP/1.1 200 OK", [], echo)


def _always(answer):
    return lambda echo: answer


# way -> the answer to a request, made from its echostr.
WAYS = {
    # Every part of an answer without end, and a slow one.
    "endless-header": _always(Answer(b"HTTP/1.1 200 OK\r\nX-Endless: ", b"a" * 4096)),
    "endless-body": _always(Answer(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", b"b" * 4096)),
    "endless-chunk-extension": _always(Answer(CHUNKED + b"1;", b"x" * 4096)),
    "endless-trailer": _always(Answer(CHUNKED + b"0\r\nX-Endless: ", b"t" * 4096)),
    "endless-zeros": _always(Answer(CHUNKED, b"0" * 4096)),
    "endless-trailer-fields": _always(Answer(CHUNKED + b"0\r\n", b"X-Field: value\r\n" * 256)),
    "drip": _always(Answer(b"HTTP/1.1 200 OK\r\nX-Drip: " + b"d" * 4096, drip=True)),
    "drip-body": _always(Answer(DRIP_BODY_HEAD + b"d" * 1000, drip=True, drip_from=len(DRIP_BODY_HEAD))),
    "drip-chunk-line": _always(Answer(DRIP_CHUNK_LINE_HEAD + b"e" * 1000, drip=True,
                                      drip_from=len(DRIP_CHUNK_LINE_HEAD))),
    # Server text that a terminal would act on, where the check quotes it.
    "reason": _always(Answer(whole(b"HTTP/1.1 403 Forbidden " + DISGUISED, [], b"no"))),
    "location": _always(Answer(whole(b"HTTP/1.1 302 Found", [(b"Location", b"https://h/" + DISGUISED)], b""))),
    "encoding": lambda echo: Answer(whole(b"HTTP/1.1 200 OK", [(b"Content-Encoding", b"gzip" + DISGUISED)], echo)),
    "body": _always(Answer(whole(b"HTTP/1.1 403 Forbidden", [], b"\x1b[31m" + DISGUISED))),
    # A plain answer, for the certificates.
    "ok": lambda echo: Answer(_ok(echo)),
    # Interim answers (INTERIM) before the answer.
    "continue": lambda echo: Answer(_ok(echo)),
    "early-hints": lambda echo: Answer(_ok(echo)),
    "many-interim": lambda echo: Answer(_ok(echo)),
    "continue-echo-all": lambda echo: Answer(_ok(echo)),
    # The signed request answered at once, the others never.
    "silent-to-probes": lambda echo: Answer(_ok(echo)),
}
# Ways that answer a request with a wrong signature, or none, with REFUSED, or as REFUSALS says.
CHECKED = {"ok", "encoding", "continue", "early-hints", "many-interim", "silent-to-probes"}
REFUSED = Answer(_ok(b"signature mismatch"))
# Says nothing, holding the connection until the client goes away (or ENDLESS_SECONDS pass).
SILENT = Answer(b"", silent=True)
REFUSALS = {"silent-to-probes": SILENT}

# Interim answers written before whatever the answer is, REFUSED included.
CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"
INTERIM = {
    "continue": CONTINUE,
    "early-hints": b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n",
    "many-interim": CONTINUE * 6,
    "continue-echo-all": CONTINUE,
}


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        connection = self.request
        try:
            if self.server.tls is not None:
                connection = self.server.tls.wrap_socket(connection, server_side=True)
            connection.settimeout(ENDLESS_SECONDS)
            self.answer(connection, self.read_request(connection))
        except (OSError, ssl.SSLError, ValueError):
            pass  # the client went away, as it should from an endless answer

    @staticmethod
    def read_request(connection):
        request = b""
        while b"\r\n\r\n" not in request:
            data = connection.recv(4096)
            if not data or len(request) > MAX_REQUEST_BYTES:
                raise ValueError("no whole request")
            request += data
        return request.split(b"\r\n", 1)[0].decode("latin-1").split(" ")[1]

    def answer(self, connection, target):
        url = urllib.parse.urlsplit(target)
        way = url.path.strip("/").split("/")[0]
        query = {name: values[0] for name, values in urllib.parse.parse_qs(url.query).items()}
        signed = query.get("signature") == platform_signature(
            self.server.token, query.get("timestamp", ""), query.get("nonce", ""))
        if way not in WAYS:
            answer = Answer(whole(b"HTTP/1.1 404 Not Found", [], b"no such way"))
        elif signed or way not in CHECKED:
            answer = WAYS[way](query.get("echostr", "").encode())
        else:
            answer = REFUSALS.get(way, REFUSED)
        connection.sendall(INTERIM.get(way, b""))
        started = time.monotonic()
        if answer.silent:
            while connection.recv(4096) and time.monotonic() - started < ENDLESS_SECONDS:
                pass
            return
        if answer.drip:
            connection.sendall(answer.start[:answer.drip_from])
            for byte in answer.start[answer.drip_from:]:
                if time.monotonic() - started > ENDLESS_SECONDS:
                    break
                connection.sendall(bytes([byte]))
                time.sleep(DRIP_INTERVAL)
            return
        connection.sendall(answer.start)
        sent = len(answer.start)
        while answer.endless and sent < ENDLESS_BYTES and time.monotonic() - started < ENDLESS_SECONDS:
            connection.sendall(answer.endless)
            sent += len(answer.endless)
        if self.server.tls is None:
            connection.shutdown(socket.SHUT_WR)
        else:
            connection.unwrap()


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class HostileEndpoints(ServerThread):
    """The server on a free loopback port, plain or with TLS (`certificate` and `key`: PEM
    files). Stopped by stop()."""

    def __init__(self, token, certificate=None, key=None):
        server = _Server(("127.0.0.1", 0), Handler)
        server.token = token
        server.tls = None
        if certificate:
            server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            server.tls.load_cert_chain(certificate, key)
        super().__init__(server)

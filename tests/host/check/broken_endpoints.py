"""A small HTTP(S) server that answers the platform's check of an interface address in the ways
real endpoints get it wrong, one way per path: /WAY/wxapi.php. Signatures are checked as the
platform makes them (token, timestamp and nonce in plain byte order, SHA-1, lowercase hex), except
where the way is to check them otherwise or not at all.
"""

import hashlib
import http.server
import ssl
import threading
import time
import urllib.parse


def platform_signature(token, timestamp, nonce):
    return hashlib.sha1("".join(sorted([token, timestamp, nonce])).encode()).hexdigest()


SLOW_SECONDS = 6

# way -> (status, headers, body) for a request whose signature the way accepts; `echo` stands for
# the echostr.
WAYS = {
    "ok": lambda echo: (200, {}, echo),
    "bom": lambda echo: (200, {}, "\ufeff" + echo),
    "quotes": lambda echo: (200, {"Content-Type": "application/json"}, '"' + echo + '"'),
    "newline": lambda echo: (200, {}, echo + "\n"),
    "html": lambda echo: (200, {"Content-Type": "text/html"}, "<html><body>" + echo + "</body></html>\n"),
    "redirect": lambda echo: (302, {"Location": "https://localhost/wxapi.php"}, "moved"),
    "forbidden": lambda echo: (403, {}, "CSRF token mismatch"),
    "slow": lambda echo: (time.sleep(SLOW_SECONDS), (200, {}, echo))[1],
    "echo-all": lambda echo: (200, {}, echo),
    "unsorted": lambda echo: (200, {}, echo),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        way = url.path.strip("/").split("/")[0]
        query = {name: values[0] for name, values in urllib.parse.parse_qs(url.query).items()}
        echostr = query.get("echostr", "")
        token = self.server.token
        parts = (query.get("timestamp", ""), query.get("nonce", ""))
        if way == "unsorted":
            expected = hashlib.sha1((token + parts[0] + parts[1]).encode()).hexdigest()
        else:
            expected = platform_signature(token, *parts)
        accepted = way == "echo-all" or query.get("signature") == expected
        if way not in WAYS:
            status, headers, body = 404, {}, "no such way"
        elif accepted:
            status, headers, body = WAYS[way](echostr)
        else:
            status, headers, body = 200, {}, "signature mismatch"
        data = body.encode()
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class ServerThread:
    """`server`, a socketserver server listening on a free loopback port, served from a thread of
    its own until stop()."""

    def __init__(self, server):
        self.server = server
        self.port = server.server_address[1]
        self.thread = threading.Thread(target=server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class BrokenEndpoints(ServerThread):
    """The server on a free loopback port, plain or with TLS (`certificate` and `key`: PEM files;
    `max_tls` caps the TLS version it offers). Stopped by stop()."""

    def __init__(self, token, certificate=None, key=None, max_tls=None):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        server.token = token
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            if max_tls is not None:
                context.set_ciphers("DEFAULT:@SECLEVEL=0")
                context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
                context.maximum_version = max_tls
            context.load_cert_chain(certificate, key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        super().__init__(server)

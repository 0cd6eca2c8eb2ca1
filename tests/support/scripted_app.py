"""The operator's app as the tests script it: an HTTP server on loopback that records every request
it is sent and answers each as the test's behaviour says: at once or slowly, with a reply, with
nothing, with a failure, with something hostile, or never.

A behaviour is a function of the request (a Request) that returns what to do:
    Reply(status, body, headers, delay)   an answer after `delay` seconds
    Raw(data, delay, then_hold)           these bytes as they are, then close or hold the connection
    Hold()                                nothing at all, the connection held open until the end
    Trickle(data, interval)               the bytes one at a time, without end
"""

import socket
import threading
import time


class Request:
    def __init__(self, method, target, headers, body, arrived):
        self.method, self.target, self.headers, self.body = method, target, headers, body
        self.arrived = arrived

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class Reply:
    def __init__(self, status=200, body=b"", headers=(), delay=0.0, reason=None):
        self.status, self.body, self.headers, self.delay = status, body, list(headers), delay
        self.reason = reason or {200: "OK", 204: "No Content"}.get(status, "Status")


class Raw:
    def __init__(self, data, delay=0.0, then_hold=False):
        self.data, self.delay, self.then_hold = data, delay, then_hold


class Hold:
    pass


class Trickle:
    def __init__(self, data, interval=0.05):
        self.data, self.interval = data, interval


def text_reply(to_user, from_user, content):
    return ("<xml><ToUserName><![CDATA[" + to_user + "]]></ToUserName><FromUserName><![CDATA["
            + from_user + "]]></FromUserName><CreateTime>" + str(int(time.time()))
            + "</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[" + content
            + "]]></Content></xml>").encode()


class ScriptedApp:
    """Listens on a free loopback port until stopped; `behaviour` may be changed at any time."""

    def __init__(self, behaviour=None, tls=None, port=0):
        """`tls`: (certificate chain file, key file) to serve HTTPS; `port`: 0 for a free one."""
        self.behaviour = behaviour or (lambda request: Reply(200, b""))
        self.tls = None
        if tls:
            import ssl
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(*tls)
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}/messages?from=wxhost"
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        self.listener.close()

    def received(self):
        with self.lock:
            return list(self.requests)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _read_request(self, connection):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = connection.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = [tuple(piece.strip() for piece in line.split(":", 1)) for line in lines[1:]]
        length = next((int(v) for k, v in headers if k.lower() == "content-length"), 0)
        while len(rest) < length:
            chunk = connection.recv(65536)
            if not chunk:
                return None
            rest += chunk
        return Request(method, target, headers, rest[:length], time.monotonic())

    def _wait(self, seconds):
        """Sleeps up to `seconds`; false when the app is stopped meanwhile."""
        return not self.stopping.wait(seconds)

    def _serve(self, connection):
        connection.settimeout(30)
        try:
            if self.tls:
                connection = self.tls.wrap_socket(connection, server_side=True)
            request = self._read_request(connection)
            if request is None:
                return
            with self.lock:
                self.requests.append(request)
            action = self.behaviour(request)
            if isinstance(action, Reply):
                if not self._wait(action.delay):
                    return
                head = f"HTTP/1.1 {action.status} {action.reason}\r\n"
                head += "".join(f"{k}: {v}\r\n" for k, v in action.headers)
                if action.status != 204:
                    head += f"Content-Length: {len(action.body)}\r\n"
                head += "Connection: close\r\n\r\n"
                connection.sendall(head.encode("latin-1") + action.body)
            elif isinstance(action, Raw):
                if not self._wait(action.delay):
                    return
                connection.sendall(action.data)
                if action.then_hold:
                    self.stopping.wait(60)
            elif isinstance(action, Hold):
                self.stopping.wait(60)
            elif isinstance(action, Trickle):
                for byte in iter(lambda: action.data, None):
                    for single in byte:
                        if not self._wait(action.interval):
                            return
                        connection.sendall(bytes([single]))
        except OSError:
            pass
        finally:
            connection.close()

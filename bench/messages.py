#!/usr/bin/env python3
"""Processor time per forwarded message: wxhost forwarding verified messages (plain and safe mode)
to a trivial app, next to nginx's proxy_pass forwarding the same POSTs to the same app.

    bench/messages.py [WXHOST [MODULE]]     (defaults: build/release/wxhost, wxmodule.so)

The app is nginx answering every POST with a short reply message at once. Every message is a new
one (its own MsgId, and in safe mode its own envelope and msg_signature), so that wxhost calls the
app for each; the messages are made beforehand by the platform simulator (tests/support/
wxplatform.py) and sent by client threads over kept-alive connections. The figure is the server's
own processor time (user and system, from /proc) per message: wxhost --threads 1 and the nginx
proxy (one worker) are pinned to core 0, the app and the client to core 1, so that what is
measured is the forwarding alone, whatever share of a core each gets. Each round measures every
server in turn; the figures are medians of the rounds, the ratios medians of the rounds' ratios.

Environment: ROUNDS (default 3), MESSAGES (per server and round, default 20000), CLIENTS (client
threads, default 8).
"""

import http.client
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import wxplatform  # noqa: E402
from wxhost_process import start_and_wait  # noqa: E402

TOKEN = "BenchToken42"
KEY = "kWxPEV2UEDyxWpmPdKC3F4dgPDmOvfKX1HGnEUDS1aR"
APP_ID = "wxbench0123456789"
REPLY = ("<xml><ToUserName><![CDATA[oBench]]></ToUserName><FromUserName><![CDATA[gh_bench]]>"
         "</FromUserName><CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType>"
         "<Content><![CDATA[ok]]></Content></xml>")


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pids):
    """User and system time of the processes, in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / ticks


def nginx_pids(master):
    children = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout
    return [master] + [int(pid) for pid in children.split()]


class Nginx:
    def __init__(self, work, name, core, server_block):
        self.folder = os.path.join(work, name)
        os.makedirs(os.path.join(self.folder, "temp"))
        config = os.path.join(self.folder, "nginx.conf")
        with open(config, "w") as out:
            out.write(f"""daemon off; worker_processes 1; pid {self.folder}/nginx.pid;
error_log {self.folder}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {self.folder}/temp/body; proxy_temp_path {self.folder}/temp/proxy;
    fastcgi_temp_path {self.folder}/temp/fastcgi; uwsgi_temp_path {self.folder}/temp/uwsgi;
    scgi_temp_path {self.folder}/temp/scgi;
    {server_block}
}}
""")
        self.process = subprocess.Popen(["taskset", "-c", str(core), "nginx", "-p", self.folder + "/",
                                         "-c", config], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.pids = nginx_pids(self.process.pid)

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        self.process.wait(10)


class Wxhost:
    def __init__(self, wxhost, module, work, name, app_port, key):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        shutil.copy(module, os.path.join(self.folder, os.path.basename(module)))
        with open(os.path.join(self.folder, "app.cfg"), "w") as cfg:
            cfg.write(f"[WX]\nToken={TOKEN}\nAppID={APP_ID}\n" + (f"EncodingAESKey={KEY}\n" if key else "")
                      + f"[Forward]\nURL=http://127.0.0.1:{app_port}/messages\n")
        self.port = None

        def on_line(line):
            if line.startswith("listening on 127.0.0.1:"):
                self.port = int(line.rsplit(":", 1)[1])
            return self.port is not None
        self.process = start_and_wait(["taskset", "-c", "0", wxhost, "--module",
                                       os.path.join(self.folder, os.path.basename(module)),
                                       "--port", "0", "--threads", "1"], on_line, 10)
        if self.process is None:
            sys.exit(f"bench/messages.py: wxhost did not start ({name})")
        self.pids = [self.process.pid]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(20)


def make_messages(mode, count):
    """(target, body) of `count` new messages, signed now."""
    platform = wxplatform.Platform("127.0.0.1", 0, TOKEN, KEY if mode == "safe" else None, APP_ID)
    now = int(time.time())
    first = random.randint(10**15, 9 * 10**15)
    requests = []
    for index in range(count):
        message = wxplatform.text_message("gh_bench", "oBench", now, "hello", first + index)
        requests.append(platform.request(mode, message, "oBench", timestamp=str(now),
                                         nonce=str(index)))
    return requests


def send_all(port, requests, clients):
    """Sends every request once over `clients` kept-alive connections; the answers must be 200."""
    failures = []
    lock = threading.Lock()
    position = [0]

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while True:
            with lock:
                if position[0] >= len(requests):
                    break
                target, body = requests[position[0]]
                position[0] += 1
            connection.request("POST", target, body=body, headers={"Content-Type": "text/xml"})
            response = connection.getresponse()
            answer = response.read()
            if response.status != 200 or not answer:
                failures.append((response.status, answer[:100]))
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        sys.exit(f"bench/messages.py: {len(failures)} answers were not a reply, e.g. {failures[0]}")


def main():
    wxhost = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/wxhost"))
    module = os.path.realpath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build/release/wxmodule.so"))
    rounds = int(os.environ.get("ROUNDS", "3"))
    count = int(os.environ.get("MESSAGES", "20000"))
    clients = int(os.environ.get("CLIENTS", "8"))
    if os.cpu_count() < 2:
        sys.exit("bench/messages.py: needs two cores (servers on one, app and client on the other)")
    for tool in ("nginx", "taskset", "pgrep"):
        if shutil.which(tool) is None:
            sys.exit(f"bench/messages.py: {tool} is missing (scripts/install-deps.sh bench)")
    work = tempfile.mkdtemp(prefix="wxbench-messages-")
    started = []
    try:
        app_port = free_port()
        app = Nginx(work, "app", 1, f"""server {{ listen 127.0.0.1:{app_port};
            location / {{ default_type application/xml; return 200 '{REPLY}'; }} }}""")
        started.append(app)
        proxy_port = free_port()
        proxy = Nginx(work, "proxy", 0, f"""server {{ listen 127.0.0.1:{proxy_port};
            location / {{ proxy_pass http://127.0.0.1:{app_port}/messages; }} }}""")
        started.append(proxy)
        plain = Wxhost(wxhost, module, work, "wxhost-plain", app_port, key=False)
        started.append(plain)
        safe = Wxhost(wxhost, module, work, "wxhost-safe", app_port, key=True)
        started.append(safe)
        # A first run of each, not measured: connections, caches and the allocator warm.
        warm = {"plain": make_messages("plain", 500), "safe": make_messages("safe", 500)}
        for server, mode in ((plain, "plain"), (safe, "safe"), (proxy, "safe")):
            send_all(server.port if server is not proxy else proxy_port, warm[mode], clients)
        figures = {"wxhost plain": [], "wxhost safe": [], "nginx proxy_pass": []}
        ratios = {"wxhost plain": [], "wxhost safe": []}
        for _ in range(rounds):
            messages = {"plain": make_messages("plain", count), "safe": make_messages("safe", count)}
            per_message = {}
            for name, pids, port, mode in (("wxhost plain", plain.pids, plain.port, "plain"),
                                           ("wxhost safe", safe.pids, safe.port, "safe"),
                                           ("nginx proxy_pass", proxy.pids, proxy_port, "safe")):
                before = cpu_seconds(pids)
                send_all(port, messages[mode], clients)
                per_message[name] = (cpu_seconds(pids) - before) / count * 1e6
                figures[name].append(per_message[name])
            for name in ratios:
                ratios[name].append(per_message[name] / per_message["nginx proxy_pass"])
        print(f"processor time per forwarded message ({rounds} rounds of {count} messages, "
              f"{clients} client connections; median):")
        for name, values in figures.items():
            print(f"  {name:18} {statistics.median(values):7.1f} µs")
        for name, values in ratios.items():
            print(f"  {name} / nginx proxy_pass: {statistics.median(values):.2f}")
    finally:
        for server in reversed(started):
            server.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()

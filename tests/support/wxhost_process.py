"""Starting wxhost for a test and waiting until it says where it listens."""

import subprocess
import threading


def start_and_wait(args, on_line, timeout, stderr=subprocess.DEVNULL, env=None):
    """Starts `args` and hands every line of its standard output (without the line end) to
    `on_line`, from a thread that reads it to the end, so that the process never blocks on a
    full pipe. Returns the process once `on_line` has returned true; kills it and returns None
    when the output ends or `timeout` seconds pass before that."""
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr,
                               stdin=subprocess.DEVNULL, env=env)
    settled = threading.Event()
    ready = []

    def pump():
        for raw in process.stdout:
            if on_line(raw.decode("utf-8", "replace").rstrip("\r\n")) and not ready:
                ready.append(True)
                settled.set()
        settled.set()

    threading.Thread(target=pump, daemon=True).start()
    if settled.wait(timeout) and ready:
        return process
    if process.poll() is None:
        process.kill()
    process.wait(10)
    return None

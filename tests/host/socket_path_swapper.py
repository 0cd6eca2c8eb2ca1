#!/usr/bin/env python3
"""Another account's process in a folder it can write: keeps swapping a socket path for a
symbolic link to another file, in a tight loop, so that a server that changes the socket's file
through its path changes that file instead.

    socket_path_swapper.py PATH TARGET SECONDS

Each round removes whatever is at PATH (so that a server can put its socket there) and puts a
link to TARGET there, replacing whatever came in between. Prints "swapping" once it runs, stops
after SECONDS or when its standard input ends, and prints "swaps N".
"""

import os
import select
import sys
import time


def main():
    path, target, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    staging = path + ".link"
    print("swapping", flush=True)
    swaps = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if swaps % 1000 == 0 and select.select([sys.stdin], [], [], 0)[0]:
            if not sys.stdin.buffer.read1(1):
                break
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        try:
            os.symlink(target, staging)
        except FileExistsError:
            pass
        os.rename(staging, path)
        swaps += 1
    print(f"swaps {swaps}", flush=True)


if __name__ == "__main__":
    main()

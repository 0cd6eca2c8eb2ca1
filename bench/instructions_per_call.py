#!/usr/bin/env python3
"""Instructions per call of one function, inclusive of what it calls, counted by callgrind: a
figure steadier than time on a machine that runs other work.

    bench/instructions_per_call.py FUNCTION PROGRAM [ARG ...]

Runs PROGRAM under valgrind's callgrind and divides the instructions spent in the calls of
FUNCTION by their number. FUNCTION is its name as callgrind writes it, or that name without its
namespaces and parameters ("ReadAndAnswer" for "(anonymous namespace)::ReadAndAnswer(Exchange&)"). For example, the module's cost
per signed verification under the allocator that wxhost runs with:

    LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libmimalloc.so.2 bench/instructions_per_call.py \\
        IWHttpExecute build/release/bench/Module_bench \\
        --benchmark_filter='BM_SignedVerificationRequest/repeats:5/real_time/threads:1$' \\
        --benchmark_min_time=0.05

and the host's own part of a request: `... ReadAndAnswer build/release/bench/HostRequest_bench`.
"""
import os
import re
import subprocess
import sys
import tempfile


def names_function(name, function):
    if name is None:
        return False
    if name == function:
        return True
    unqualified = name.replace("(anonymous namespace)::", "").split("(", 1)[0].rsplit("::", 1)[-1]
    return unqualified == function


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    function, command = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            sys.exit(f"instructions_per_call: the program failed under callgrind:\n{run.stderr[-2000:]}")
        names = {}  # callgrind writes each name once, then only its number
        calls = instructions = 0
        calling = counting = False
        with open(out) as lines:
            for line in lines:
                if counting:  # the line after calls=: the call's inclusive cost
                    instructions += int(line.split()[1])
                    counting = False
                    continue
                defined = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
                if defined:
                    if defined.group(2):
                        names[defined.group(1)] = defined.group(2).strip()
                    calling = line.startswith("cfn=") and names_function(names.get(defined.group(1)), function)
                elif line.startswith("calls=") and calling:
                    calls += int(line[len("calls="):].split()[0])
                    counting = True
                    calling = False
    if calls == 0:
        sys.exit(f"instructions_per_call: {function} was not called")
    print(f"{function}: {instructions} instructions in {calls} calls = "
          f"{instructions / calls:.0f} per call")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs each workload in our script engine and in Lua 5.4 and prints the ratio
ours/Lua for each, their geometric mean and the worst.

Usage: run_bench.py [--instructions] [--set checks] [BUILD_DIR] [REPEATS] [WORKLOAD ...]

By default each figure is the child's best CPU time over REPEATS runs (default
3), ours and Lua's taking turns. With --instructions each side runs once under
valgrind's callgrind and the figures are instructions executed, which do not
depend on the machine's load. --set checks runs the check workloads of
checks/checks.{pas,lua} instead of the benchmark's."""
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The Pascal and Lua files of each workload set.
SETS = {"bench": ("workloads.pas", "workloads.lua"),
        "checks": ("checks/checks.pas", "checks/checks.lua")}


def workloads(pas_file, lua_file):
    """The workloads in the order the Pascal file declares them: every function
    without parameters that returns an integer and has a Lua twin."""
    text = open(pas_file).read()
    lua = open(lua_file).read()
    names = re.findall(r"^function (\w+): (?:Integer|Longint);", text, re.M)
    return [n for n in names if f"function bench.{n}(" in lua]


def run(cmd):
    """CPU time (user + system) of one run of the child, and its output."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    out = proc.stdout.read().strip()
    _, status, usage = os.wait4(proc.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{cmd} failed with {code}")
    return usage.ru_utime + usage.ru_stime, out


def instructions(cmd):
    """Instructions the child executes under callgrind, and its output."""
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"] + cmd,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            raise RuntimeError(f"{cmd} failed with {proc.returncode}")
        m = re.search(r"Collected : (\d+)", proc.stderr)
        return int(m.group(1)), proc.stdout.strip()


def best_times(cmds, repeats):
    """Best time of each command over the repeats, the commands taking turns
    so that a change in the machine's load falls on both."""
    best = [None] * len(cmds)
    outs = [None] * len(cmds)
    for _ in range(repeats):
        for k, cmd in enumerate(cmds):
            t, outs[k] = run(cmd)
            best[k] = t if best[k] is None else min(best[k], t)
    return best, outs


def main():
    args = sys.argv[1:]
    count_instructions = "--instructions" in args
    args = [a for a in args if a != "--instructions"]
    chosen_set = "bench"
    if "--set" in args:
        k = args.index("--set")
        chosen_set = args[k + 1] if k + 1 < len(args) else ""
        del args[k:k + 2]
        if chosen_set not in SETS:
            print(f"--set: one of {', '.join(SETS)}", file=sys.stderr)
            return 2
    pas_file, lua_file = (os.path.join(HERE, f) for f in SETS[chosen_set])
    build = args[0] if args else os.path.join(HERE, "..", "..", "build")
    repeats = int(args[1]) if len(args) > 1 else 3
    chosen = args[2:] or workloads(pas_file, lua_file)
    ours_bin = os.path.join(build, "bin", "bench-script")
    unit = "instr" if count_instructions else "s"
    print(f"{'workload':<22} {'ours ' + unit:>14} {'lua ' + unit:>14} {'ratio':>6}")
    ratios = []
    for name in chosen:
        cmds = [[ours_bin, pas_file, name], ["lua5.4", lua_file, name]]
        if count_instructions:
            (ours, ours_out), (lua, lua_out) = instructions(cmds[0]), instructions(cmds[1])
        else:
            (ours, lua), (ours_out, lua_out) = best_times(cmds, repeats)
        if ours_out != lua_out:
            print(f"{name}: results differ (ours {ours_out}, lua {lua_out})", file=sys.stderr)
            return 1
        ratio = ours / lua
        ratios.append((ratio, name))
        fmt = "14d" if count_instructions else "14.3f"
        print(f"{name:<22} {ours:{fmt}} {lua:{fmt}} {ratio:6.2f}", flush=True)
    geomean = math.exp(sum(math.log(r) for r, _ in ratios) / len(ratios))
    worst = max(ratios)
    print(f"geometric mean {geomean:.2f}, worst {worst[0]:.2f} ({worst[1]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times each workload in our script engine and in Lua 5.4 in the same run and
prints the ratio ours/Lua. Usage: run_bench.py [BUILD_DIR] [REPEATS]"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = ["FibBench", "LoopBench", "StringBench", "ArrayBench"]


def cpu_time(cmd):
    """CPU time (user + system) of one run of the child, and its output:
    steadier than wall time on a busy machine."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    out = proc.stdout.read().strip()
    _, status, usage = os.wait4(proc.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{cmd} failed with {code}")
    return usage.ru_utime + usage.ru_stime, out


def best_times(cmds, repeats):
    """Best time of each command over the repeats, the commands taking turns
    so that a change in the machine's load falls on both."""
    best = [None] * len(cmds)
    outs = [None] * len(cmds)
    for _ in range(repeats):
        for k, cmd in enumerate(cmds):
            t, outs[k] = cpu_time(cmd)
            best[k] = t if best[k] is None else min(best[k], t)
    return best, outs


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    ours_bin = os.path.join(build, "bin", "bench-script")
    print(f"{'workload':<12} {'ours s':>8} {'lua s':>8} {'ratio':>6}")
    worst = 0.0
    for name in WORKLOADS:
        (ours, lua), (ours_out, lua_out) = best_times(
            [[ours_bin, os.path.join(HERE, "workloads.pas"), name],
             ["lua5.4", os.path.join(HERE, "workloads.lua"), name]], repeats)
        if ours_out != lua_out:
            print(f"{name}: results differ (ours {ours_out}, lua {lua_out})", file=sys.stderr)
            return 1
        ratio = ours / lua
        worst = max(worst, ratio)
        print(f"{name:<12} {ours:8.3f} {lua:8.3f} {ratio:6.2f}")
    print(f"worst ratio {worst:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

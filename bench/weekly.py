#!/usr/bin/env python3
"""The weekly run against the same work done by tarnolex command by command.

The real FidoNet week 362 -> 003 (tests/data/real): tarnolex-weekly, with the
nodediff arriving as NODEDIFF.Z03 (ZIP) in an inbound, a zone and a region
reduction and both listings, against the six commands it replaces run one
after the other by tarnolex (-diff NODEDIFF NODELIST, -ver, -red -z, -red -z
-r, -lis, -ans; the nodediff already plain in diffpath, since tarnolex reads
no archive). Each round runs both in fresh copies (the order swapped from one
round to the next); the figure is the median of the per-round ratios.

    bench/weekly.py --bin DIR [--rounds N]

DIR holds the built tarnolex and tarnolex-weekly. Exit status: 0 when the
results are right and the ratio meets its target, 1 when the target is missed,
2 when a result is wrong.
"""

import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

TARGET = 1.1
HERE = os.path.dirname(os.path.abspath(__file__))
REAL = os.path.join(os.path.dirname(HERE), "tests", "data", "real", "fidonet", "1996-1997_fidonet-nodepatch")
CFG = "nodepath nodelist/\nnodename nodelist\ndiffpath nodediff/\ndiffname nodediff\ntolistname nodelist\n"
PRODUCTS = ["zone_2.003", "reg_24.003", "nodelist.asc", "nodelist.ans", "nodelist.003"]


def fresh(base, name, packed):
    """A working directory of its own: tarnolex.cfg, nodelist/nodelist.362 and either
    the inbound's archive or the plain nodediff in diffpath."""
    d = os.path.join(base, name)
    if os.path.isdir(d):
        shutil.rmtree(d)
    for sub in ("nodelist", "nodediff", "inbound"):
        os.makedirs(os.path.join(d, sub))
    with open(os.path.join(d, "tarnolex.cfg"), "w") as f:
        f.write(CFG)
    shutil.copy(os.path.join(REAL, "nodelist.362"), os.path.join(d, "nodelist", "nodelist.362"))
    if packed is None:
        shutil.copy(os.path.join(REAL, "nodediff.003"), os.path.join(d, "nodediff", "nodediff.003"))
    else:
        with open(os.path.join(d, "inbound", "NODEDIFF.Z03"), "wb") as f:
            f.write(packed)
    os.sync()
    return d


def timed(argvs, cwd):
    """Runs the commands one after the other: the wall time of all, and their statuses."""
    t = time.monotonic()
    statuses = [subprocess.run(a, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                for a in argvs]
    return time.monotonic() - t, statuses


def products(d, where):
    out = {}
    for p in PRODUCTS:
        for sub in where:
            path = os.path.join(d, "nodelist", sub, p)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[p] = f.read()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="directory of the built tarnolex and tarnolex-weekly")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--out", default=None, help="work directory (default: a temporary one)")
    args = ap.parse_args()
    tarnolex = os.path.abspath(os.path.join(args.bin, "tarnolex"))
    weekly = os.path.abspath(os.path.join(args.bin, "tarnolex-weekly"))
    base = args.out or tempfile.mkdtemp(prefix="tarnolex-weekly-bench-")
    os.makedirs(base, exist_ok=True)

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(REAL, "nodediff.003"), "NODEDIFF.003")
    packed = buf.getvalue()
    with open(os.path.join(REAL, "nodelist.003"), "rb") as f:
        want = f.read()

    runner = [[weekly, "-i", "inbound", "-z", "2", "-r", "2:24", "-l", "-a"]]
    listpath = "nodelist/nodelist.003"
    commands = [[tarnolex, "-diff", "nodediff/nodediff.003", "nodelist/nodelist.362"],
                [tarnolex, "-ver", listpath],
                [tarnolex, "-red", "-z", "2", listpath],
                [tarnolex, "-red", "-z", "2", "-r", "24", listpath],
                [tarnolex, "-lis", listpath],
                [tarnolex, "-ans", listpath]]

    ratios, wr, wc = [], [], []
    bad = []
    for rnd in range(args.rounds + 1):  # round 0 warms the caches and is not counted
        dr = fresh(base, "runner", packed)
        dc = fresh(base, "commands", None)
        if rnd % 2 == 0:
            tr, sr = timed(runner, dr)
            tc, sc = timed(commands, dc)
        else:
            tc, sc = timed(commands, dc)
            tr, sr = timed(runner, dr)
        if sr != [0] or sc != [0] * len(commands):
            bad.append("round %d: statuses %s and %s" % (rnd, sr, sc))
        a, b = products(dr, [""]), products(dc, [""])
        if a.get("nodelist.003") != want or a != b or len(a) != len(PRODUCTS):
            bad.append("round %d: the products differ" % rnd)
        if rnd > 0:
            ratios.append(tr / tc)
            wr.append(tr)
            wc.append(tc)
    if args.out is None:
        shutil.rmtree(base)

    med = statistics.median(ratios)
    print("weekly run, FidoNet 362 -> 003 (ZIP, zone 2, region 24, -lis, -ans), %d rounds:" % args.rounds)
    print("  tarnolex-weekly       median %.4f s" % statistics.median(wr))
    print("  the six commands      median %.4f s" % statistics.median(wc))
    print("  ratio (median of the rounds' ratios) %.3f, target <= %.1f: %s"
          % (med, TARGET, "PASS" if med <= TARGET else "MISSED"))
    for p in bad:
        print("  WRONG: " + p)
    if bad:
        return 2
    return 0 if med <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())

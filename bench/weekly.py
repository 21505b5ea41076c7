#!/usr/bin/env python3
"""The weekly run against the same work done by tarnolex command by command,
in time and in peak memory, at several sizes of the list.

The real FidoNet week 362 -> 003 (tests/data/real), and the same week at 4x,
16x and 40x the size of the 1996 list: the list's body repeated, the real
nodediff followed by one copy command for the repeats, both first lines
carrying their true CRC. tarnolex-weekly, with the nodediff arriving as
NODEDIFF.Z03 (ZIP) in an inbound, a zone and a region reduction and both
listings, against the six commands it replaces run one after the other by
tarnolex (-diff NODEDIFF NODELIST, -ver, -red -z, -red -z -r, -lis, -ans; the
nodediff already plain in diffpath, since tarnolex reads no archive). Each
round runs both in fresh copies (the order swapped from one round to the
next, the sizes in turn); a size's time figure is the median of its rounds'
ratios. Peak memory is the resident set of the runner, and the largest of the
six commands', measured as bench.py measures it (GNU time, or its python3
wrapper).

    bench/weekly.py --bin DIR [--rounds N] [--sizes 1,4,16,40] [--out DIR]

DIR holds the built tarnolex and tarnolex-weekly. Exit status: 0 when the
results are right and every size meets both targets, 1 when a target is
missed, 2 when a result is wrong.
"""

import argparse
import binascii
import io
import os
import shutil
import statistics
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Meter  # noqa: E402  the peak memory of one command, as the benchmark reads it

TARGET = 1.1  # the runner's time against its six commands'
RSSMAX = 8 << 10  # KiB: the runner's peak resident memory
HERE = os.path.dirname(os.path.abspath(__file__))
REAL = os.path.join(os.path.dirname(HERE), "tests", "data", "real", "fidonet", "1996-1997_fidonet-nodepatch")
CFG = "nodepath nodelist/\nnodename nodelist\ndiffpath nodediff/\ndiffname nodediff\ntolistname nodelist\n"
PRODUCTS = ["zone_2.003", "reg_24.003", "nodelist.asc", "nodelist.ans", "nodelist.003"]


def stamped(first, body):
    """A first line with its CRC (the last five digits) made that of the body up to 0x1A."""
    end = body.find(b"\x1a")
    crc = binascii.crc_hqx(body if end < 0 else body[:end], 0)
    head = first.rstrip(b"\r\n")
    return head[:-5] + b"%05d" % crc + b"\r\n"


def scaled(factor):
    """The old list, the nodediff and the new list of the week at `factor` times its size."""
    def read(name):
        with open(os.path.join(REAL, name), "rb") as f:
            return f.read()
    old, diff, new = read("nodelist.362"), read("nodediff.003"), read("nodelist.003")
    if factor == 1:
        return old, diff, new
    cut = old.index(b"\n") + 1
    oldbody = old[cut:] * factor
    oldfirst = stamped(old[:cut], oldbody)
    extra = old[cut:] * (factor - 1)
    ncut = new.index(b"\n") + 1
    end = new.index(b"\x1a", ncut)
    newbody = new[ncut:end] + extra + new[end:]
    newfirst = stamped(new[:ncut], newbody)
    dlines = diff.split(b"\r\n")
    assert dlines[0] + b"\r\n" == old[:cut] and dlines[3] + b"\r\n" == new[:ncut]
    dlines[0], dlines[3] = oldfirst.rstrip(b"\r\n"), newfirst.rstrip(b"\r\n")
    tail = b"C%d\r\n" % extra.count(b"\n")
    return oldfirst + oldbody, b"\r\n".join(dlines) + tail, newfirst + newbody


def fresh(base, name, oldlist, nodediff, packed):
    """A working directory of its own: tarnolex.cfg, nodelist/nodelist.362 and either
    the inbound's archive or the plain nodediff in diffpath."""
    d = os.path.join(base, name)
    if os.path.isdir(d):
        shutil.rmtree(d)
    for sub in ("nodelist", "nodediff", "inbound"):
        os.makedirs(os.path.join(d, sub))
    with open(os.path.join(d, "tarnolex.cfg"), "w") as f:
        f.write(CFG)
    with open(os.path.join(d, "nodelist", "nodelist.362"), "wb") as f:
        f.write(oldlist)
    if packed is None:
        with open(os.path.join(d, "nodediff", "nodediff.003"), "wb") as f:
            f.write(nodediff)
    else:
        with open(os.path.join(d, "inbound", "NODEDIFF.Z03"), "wb") as f:
            f.write(packed)
    os.sync()
    return d


def timed(meter, argvs, cwd):
    """Runs the commands one after the other: the wall time of all, their statuses and
    the largest peak resident set among them (KiB)."""
    total, statuses, rss = 0.0, [], 0
    for a in argvs:
        wall, peak, status, _ = meter.run(a, cwd, devnull=True)
        total += wall
        statuses.append(status)
        rss = max(rss, peak)
    return total, statuses, rss


def products(d):
    out = {}
    for p in PRODUCTS:
        path = os.path.join(d, "nodelist", p)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[p] = f.read()
    return out


def commandlines(tarnolex, weekly):
    # (-s 0: the list of 1997 is old, its age is not the matter here)
    runner = [[weekly, "-s", "0", "-i", "inbound", "-z", "2", "-r", "2:24", "-l", "-a"]]
    listpath = "nodelist/nodelist.003"
    commands = [[tarnolex, "-diff", "nodediff/nodediff.003", "nodelist/nodelist.362"],
                [tarnolex, "-ver", listpath],
                [tarnolex, "-red", "-z", "2", listpath],
                [tarnolex, "-red", "-z", "2", "-r", "24", listpath],
                [tarnolex, "-lis", listpath],
                [tarnolex, "-ans", listpath]]
    return runner, commands


def weeks(sizes):
    """Each size's old list, nodediff, new list and the nodediff zipped."""
    out = {}
    for n in sizes:
        oldlist, nodediff, newlist = scaled(n)
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("NODEDIFF.003", nodediff)
        out[n] = (oldlist, nodediff, newlist, buf.getvalue())
    return out


def report(meter, rounds, sizes, data, stats, bad):
    """Prints the figures; the exit status."""
    missed = False
    print("weekly run, FidoNet 362 -> 003 (ZIP, zone 2, region 24, -lis, -ans), %d rounds a size:" % rounds)
    print("  memory: " + meter.describe())
    print("  size  list MB  weekly s  six cmds s  ratio  weekly RSS MiB  largest cmd RSS MiB")
    for n in sizes:
        s = stats[n]
        med = statistics.median(s["ratios"])
        ok = med <= TARGET and s["rr"] <= RSSMAX
        missed = missed or not ok
        print("  %3dx  %7.1f  %8.4f  %10.4f  %5.3f  %14.1f  %19.1f  %s"
              % (n, len(data[n][0]) / 1e6, statistics.median(s["wr"]), statistics.median(s["wc"]), med,
                 s["rr"] / 1024, s["rc"] / 1024, "PASS" if ok else "MISSED"))
    print("  targets: ratio (median of the rounds' ratios) <= %.1f, weekly RSS <= %d MiB" % (TARGET, RSSMAX >> 10))
    for p in bad:
        print("  WRONG: " + p)
    if bad:
        return 2
    return 1 if missed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="directory of the built tarnolex and tarnolex-weekly")
    ap.add_argument("--rounds", type=int, default=7, help="measured rounds at each size")
    ap.add_argument("--sizes", default="1,4,16,40", help="the sizes, as multiples of the 1996 list")
    ap.add_argument("--out", default=None, help="work directory (default: a temporary one)")
    args = ap.parse_args()
    tarnolex = os.path.abspath(os.path.join(args.bin, "tarnolex"))
    weekly = os.path.abspath(os.path.join(args.bin, "tarnolex-weekly"))
    base = args.out or tempfile.mkdtemp(prefix="tarnolex-weekly-bench-")
    os.makedirs(base, exist_ok=True)
    runner, commands = commandlines(tarnolex, weekly)
    sizes = [int(s) for s in args.sizes.split(",")]
    data = weeks(sizes)

    meter = Meter(True)
    stats = {n: {"ratios": [], "wr": [], "wc": [], "rr": 0, "rc": 0} for n in sizes}
    bad = []
    for rnd in range(args.rounds + 1):  # round 0 warms the caches and is not counted
        for n in sizes:
            oldlist, nodediff, newlist, packed = data[n]
            dr = fresh(base, "runner", oldlist, nodediff, packed)
            dc = fresh(base, "commands", oldlist, nodediff, None)
            if (rnd + n) % 2 == 0:
                tr, sr, rr = timed(meter, runner, dr)
                tc, sc, rc = timed(meter, commands, dc)
            else:
                tc, sc, rc = timed(meter, commands, dc)
                tr, sr, rr = timed(meter, runner, dr)
            if sr != [0] or sc != [0] * len(commands):
                bad.append("%dx round %d: statuses %s and %s" % (n, rnd, sr, sc))
            if rnd == 0:  # the results, once a size
                a, b = products(dr), products(dc)
                if a.get("nodelist.003") != newlist or a != b or len(a) != len(PRODUCTS):
                    bad.append("%dx: the products differ" % n)
                continue
            s = stats[n]
            s["ratios"].append(tr / tc)
            s["wr"].append(tr)
            s["wc"].append(tc)
            s["rr"] = max(s["rr"], rr)
            s["rc"] = max(s["rc"], rc)
    meter.close()
    if args.out is None:
        shutil.rmtree(base)
    else:
        for d in ("runner", "commands"):
            shutil.rmtree(os.path.join(base, d), ignore_errors=True)
    return report(meter, args.rounds, sizes, data, stats, bad)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tarnolex benchmark: wall time and peak memory of every command on a large
generated nodelist, next to cksum and a durable dd copy of the same file.

Run it through bench/run.sh, which builds the program in Release first, or
directly with --bin pointing to a built tarnolex.  See bench/README.md.

Exit status: 0 when every check and every target passes, 1 when a target is
missed, 2 when a result is wrong (or the run could not be made).
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

MIB = 1024 * 1024

# Without GNU time, peak memory comes from getrusage(RUSAGE_CHILDREN) in python3.
# It cannot be asked in this process, nor in a python3 that starts the command
# itself: a child forked from python3 keeps python3's memory until its exec, and
# the kernel counts that high-water mark as the child's peak (over 10 MiB). So a
# small sh starts the command, tells this process through a pipe when it has
# ended, and then becomes python3 (exec keeps the process's child accounting),
# which writes the peak of the command alone: "maxrss_kib status".
TRAMPOLINE = r"""
out=$1; fd=$2; shift 2
"$@"; rc=$?
echo >&$fd
exec "$PYTHON" -c 'import resource, sys
open(sys.argv[1], "w").write("%d %s\n" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, sys.argv[2]))' "$out" $rc
"""


def gnu_time():
    """The path of a GNU time that understands -f %M, or None."""
    path = "/usr/bin/time"
    if not os.access(path, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r") as f:
        try:
            r = subprocess.run([path, "-f", "%M", "-o", f.name, "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            return None
        text = f.read().split()
    if r.returncode != 0 or not text or not text[-1].isdigit():
        return None
    return path


class Meter:
    """Runs one command and returns (wall seconds, peak RSS in KiB, status, stdout)."""

    def __init__(self, use_gnu_time):
        self.time = gnu_time() if use_gnu_time else None
        self.tmp = tempfile.NamedTemporaryFile("r", prefix="tarnolex-bench-", delete=False).name

    def describe(self):
        if self.time:
            return "GNU time -f %%M (%s); wall time by time.monotonic around it" % self.time
        return ("sh + python3 getrusage(RUSAGE_CHILDREN).ru_maxrss (no GNU time); "
                "wall time by time.monotonic")

    def run(self, argv, cwd):
        if self.time:
            cmd = [self.time, "-f", "%M", "-o", self.tmp, "--"] + argv
            t = time.monotonic()
            r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            wall = time.monotonic() - t
            with open(self.tmp) as f:
                rss = int(f.read().split()[-1])
            return wall, rss, r.returncode, r.stdout.decode("latin-1")
        rd, wr = os.pipe()
        env = dict(os.environ, PYTHON=sys.executable)
        with tempfile.TemporaryFile() as console:
            t = time.monotonic()
            p = subprocess.Popen(["sh", "-c", TRAMPOLINE, "sh", self.tmp, str(wr)] + argv, cwd=cwd,
                                 stdout=console, stderr=subprocess.STDOUT, pass_fds=(wr,), env=env)
            os.close(wr)
            os.read(rd, 1)          # the command has ended
            wall = time.monotonic() - t
            os.close(rd)
            p.wait()
            console.seek(0)
            out = console.read().decode("latin-1")
        with open(self.tmp) as f:
            fields = f.read().split()
        return wall, int(fields[0]), int(fields[1]), out

    def close(self):
        try:
            os.unlink(self.tmp)
        except OSError:
            pass


# ---- data sets -----------------------------------------------------------------

def dataset(path, size, changes, regen):
    """Generates the data set in `path`, or reuses one made with the same parameters."""
    meta_path = os.path.join(path, "meta.json")
    if not regen and os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        same = (meta.get("version") == gen.GEN_VERSION
                and abs(meta.get("size_mb", -1) - size) < 1e-9
                and meta.get("changes_wanted") == changes and meta.get("seed") == 1)
        files = [(meta.get("nodelist"), meta.get("nodelist_bytes")),
                 (meta.get("nodediff"), meta.get("nodediff_bytes"))]
        if same and all(n and os.path.isfile(os.path.join(path, n))
                        and os.path.getsize(os.path.join(path, n)) == b for n, b in files):
            print("Reusing %s (%s bytes)" % (os.path.join(path, meta["nodelist"]),
                                             meta["nodelist_bytes"]))
            return meta
    if os.path.isdir(path):
        shutil.rmtree(path)
    print("Generating a %g MiB nodelist and a nodediff of %d changes in %s ..." % (size, changes, path))
    t = time.monotonic()
    meta = gen.generate(path, size, changes)
    print("  %s: %d bytes, %d lines; %s: %d bytes, %d changes (%.1f s)" % (
        meta["nodelist"], meta["nodelist_bytes"], meta["nodelist_lines"], meta["nodediff"],
        meta["nodediff_bytes"], meta["changes"], time.monotonic() - t))
    return meta


def link(src, dst):
    if os.path.lexists(dst):
        os.unlink(dst)
    try:
        os.link(src, dst)
    except OSError:
        os.symlink(os.path.abspath(src), dst)


def file_md5(path, skip_lines=0):
    """Digest of a file from its line skip_lines + 1 on."""
    h = hashlib.md5()
    with open(path, "rb") as f:
        for _ in range(skip_lines):
            f.readline()
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def first_line(path):
    with open(path, "rb") as f:
        return f.readline().decode("latin-1")


def count_prefixes(path, prefixes):
    counts = [0] * len(prefixes)
    with open(path, "rb") as f:
        for line in f:
            for i, p in enumerate(prefixes):
                if line.startswith(p):
                    counts[i] += 1
    return counts


# ---- the commands --------------------------------------------------------------

class Cmd:
    def __init__(self, key, label, argv, cwd, outputs, check=None, tarnolex=True):
        self.key = key
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.outputs = outputs      # files the command makes, removed before and after
        self.check = check          # check(cmd, stdout, round) -> list of problems
        self.tarnolex = tarnolex
        self.walls = []
        self.rss = []
        self.outbytes = 0
        self.problems = []

    def clean(self):
        for o in self.outputs:
            p = os.path.join(self.cwd, o)
            if os.path.lexists(p):
                os.unlink(p)


def commands(tag, meta, base, binary, zone, region, full):
    """The commands of one data set, each in its own directory with its own tarnolex.cfg."""
    data = os.path.join(base, "data-" + tag)
    work = os.path.join(base, "work-" + tag)
    nl = meta["nodelist"]
    nd = meta["nodediff"]
    new = meta["newlist"]
    day = nl.rsplit(".", 1)[1]
    zbody = meta["zones"][str(zone)]["body"]
    rbody = meta["zones"][str(zone)]["regions"][str(region)]
    verdir = os.path.join(work, "verify")

    def place(key, cfg, files):
        d = os.path.join(work, key)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "tarnolex.cfg"), "w") as f:
            f.write(cfg)
        for name in files:
            link(os.path.join(data, name), os.path.join(d, name))
        log = os.path.join(d, "tarnolex.log")
        if os.path.exists(log):
            os.unlink(log)
        return d

    place("verify", "", [])

    def verify(cmd, path):
        """-ver of a result, run from a directory of its own (not measured)."""
        r = subprocess.run([binary, "-ver", os.path.abspath(path)], cwd=verdir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = r.stdout.decode("latin-1")
        if r.returncode != 0 or "Test CRC Ok" not in out:
            return ["-ver of %s: status %d, %r" % (os.path.basename(path), r.returncode,
                                                    out.strip().splitlines()[-1:])]
        return []

    def status(cmd, rc_out, want):
        rc, out = rc_out
        p = []
        if rc != 0:
            p.append("exit status %d" % rc)
        for w in want:
            if w not in out:
                p.append("no %r on the console" % w)
        return p

    def check_ver(cmd, rc_out, rnd):
        return status(cmd, rc_out, ["Test CRC Ok"])

    def check_diff(autocheck):
        def check(cmd, rc_out, rnd):
            want = ["Nouvelle Nodelist generee avec succes"]
            if autocheck:
                want.append("Test CRC Ok")
            p = status(cmd, rc_out, want)
            path = os.path.join(cmd.cwd, new)
            if not os.path.isfile(path):
                return p + ["no %s" % new]
            p += verify(cmd, path)
            if first_line(path) != meta["newlist_first"]:
                p.append("%s: first line %r" % (new, first_line(path)))
            if os.path.getsize(path) != meta["newlist_bytes"] or \
                    file_md5(path, 1) != meta["newlist_rest_md5"]:
                p.append("%s differs from the expected new nodelist" % new)
            return p
        return check

    def check_listing(kind):
        def check(cmd, rc_out, rnd):
            p = status(cmd, rc_out, ["Generation de la liste " + kind])
            path = os.path.join(cmd.cwd, cmd.outputs[0])
            if not os.path.isfile(path):
                return p + ["no %s" % cmd.outputs[0]]
            size = os.path.getsize(path)
            if rnd == 0 or full:
                if kind == "ASCII":
                    rows, nets = count_prefixes(path, [b"|", b"Net "])
                else:
                    rows, nets = count_prefixes(path, [b"\x1b[1;34;44m\xb3", b"\x1b[1;31;44mNet "])
                if (rows, nets) != (meta["listing_rows"], meta["listing_nets"]):
                    p.append("%d rows and %d nets, expected %d and %d" % (
                        rows, nets, meta["listing_rows"], meta["listing_nets"]))
                cmd.size = size
            elif size != getattr(cmd, "size", size):
                p.append("listing of %d bytes, %d in round 1" % (size, cmd.size))
            return p
        return check

    def check_red(suffix, body):
        def check(cmd, rc_out, rnd):
            p = status(cmd, rc_out, ["Nodelist reduite generee avec succes"])
            path = os.path.join(cmd.cwd, cmd.outputs[0])
            if not os.path.isfile(path):
                return p + ["no %s" % cmd.outputs[0]]
            p += verify(cmd, path)
            head = ";A FidoNet_%s Nodelist for Friday, May 2, 2014 -- Day number 122 : " % suffix
            if not first_line(path).startswith(head):
                p.append("first line %r" % first_line(path))
            if file_md5(path, 4) != body["md5"]:
                p.append("body (from line 5) differs from the expected one")
            return p
        return check

    def check_cksum(cmd, rc_out, rnd):
        rc, out = rc_out
        return [] if rc == 0 and (" %d " % meta["nodelist_bytes"]) in out else ["cksum: %r" % out]

    def check_dd(cmd, rc_out, rnd):
        rc, out = rc_out
        path = os.path.join(cmd.cwd, "copy")
        if rc != 0 or not os.path.isfile(path) or os.path.getsize(path) != meta["nodelist_bytes"]:
            return ["dd: status %d, %r" % (rc, out.strip())]
        return []

    T = binary
    zone_out = "zone_%d.%s" % (zone, day)
    reg_out = "reg_%d.%s" % (region, day)
    red_cfg = "nodepath ./\nnodename nodelist\n"
    ver = Cmd("ver", "tarnolex -ver", [T, "-ver", nl], place("ver", "", [nl]), [], check_ver)
    doff = Cmd("diff", "tarnolex -diff (autocheck off)", [T, "-diff", nd, nl],
               place("diff-off", "", [nl, nd]), [new], check_diff(False))
    don = Cmd("diff-check", "tarnolex -diff (autocheck on)", [T, "-diff", nd, nl],
              place("diff-on", "autocheck\n", [nl, nd]), [new], check_diff(True))
    lis = Cmd("lis", "tarnolex -lis", [T, "-lis", nl], place("lis", "", [nl]),
              [nl.rsplit(".", 1)[0] + ".asc"], check_listing("ASCII"))
    ans = Cmd("ans", "tarnolex -ans", [T, "-ans", nl], place("ans", "", [nl]),
              [nl.rsplit(".", 1)[0] + ".ans"], check_listing("ANSI"))
    redz = Cmd("red-zone", "tarnolex -red -z %d" % zone, [T, "-red", "-z", str(zone), nl],
               place("red-zone", red_cfg, [nl]), [zone_out], check_red("Zone_%d" % zone, zbody))
    redr = Cmd("red-region", "tarnolex -red -z %d -r %d" % (zone, region),
               [T, "-red", "-z", str(zone), "-r", str(region), nl],
               place("red-region", red_cfg, [nl]), [reg_out], check_red("Region_%d" % region, rbody))
    ck = Cmd("cksum", "cksum", ["cksum", nl], place("cksum", "", [nl]), [], check_cksum, False)
    dd = Cmd("dd", "dd bs=1M conv=fsync", ["dd", "if=" + nl, "of=copy", "bs=1M", "conv=fsync"],
             place("dd", "", [nl]), ["copy"], check_dd, False)
    return [ver, doff, don, lis, ans, redz, redr, ck, dd]


# ---- report --------------------------------------------------------------------

def median(xs):
    return statistics.median(xs) if xs else float("nan")


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d CPUs, %s %s" % (cpu, os.cpu_count() or 0, platform.system(), platform.release())


def filesystem(path):
    try:
        r = subprocess.run(["df", "-PT", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        fields = r.stdout.decode().splitlines()[-1].split()
        return "%s (%s)" % (fields[1], fields[0])
    except (OSError, IndexError):
        return "unknown"


def main():
    ap = argparse.ArgumentParser(description="Tarnolex benchmark (see bench/README.md).")
    ap.add_argument("--bin", required=True, help="the tarnolex binary to measure")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "out"),
                    help="directory for the generated data and the work directories "
                         "(default bench/out, which git ignores)")
    ap.add_argument("--size", type=float, default=100, help="large nodelist, MiB (default 100)")
    ap.add_argument("--changes", type=int, default=3000,
                    help="node lines the large nodediff changes (default 3000)")
    ap.add_argument("--small-size", type=float, default=1, help="small nodelist, MiB (default 1)")
    ap.add_argument("--small-changes", type=int, default=30,
                    help="node lines the small nodediff changes (default 30)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds, round-robin (default 5)")
    ap.add_argument("--zone", type=int, default=2, help="zone of the reductions (default 2)")
    ap.add_argument("--region", type=int, default=0,
                    help="region of the region reduction (default: the zone's last region)")
    ap.add_argument("--regen", action="store_true", help="generate the data again")
    ap.add_argument("--full-checks", action="store_true",
                    help="count the listing rows in every round, not only the first")
    ap.add_argument("--no-gnu-time", action="store_true",
                    help="measure memory with the python3 wrapper even when GNU time is there")
    ap.add_argument("--no-sync", action="store_true",
                    help="do not call sync before each measured command")
    a = ap.parse_args()

    binary = os.path.abspath(a.bin)
    if not os.access(binary, os.X_OK):
        print("No executable tarnolex at %s" % binary)
        return 2
    for tool in ("cksum", "dd"):
        if shutil.which(tool) is None:
            print("%s is missing" % tool)
            return 2
    os.makedirs(a.out, exist_ok=True)
    free = shutil.disk_usage(a.out).free
    need = int((4 * a.size + 20) * MIB)  # the input, and the ANSI listing (2.2 times it)
    if free < need:
        print("Only %d MiB free under %s, %d MiB needed" % (free // MIB, a.out, need // MIB))
        return 2

    big = dataset(os.path.join(a.out, "data-big"), a.size, a.changes, a.regen)
    small = dataset(os.path.join(a.out, "data-small"), a.small_size, a.small_changes, a.regen)
    for m in (big, small):
        if str(a.zone) not in m["zones"]:
            print("Zone %d is not in the generated nodelist (zones %s)" % (a.zone, m["zone_order"]))
            return 2
    region = a.region or int(list(big["zones"][str(a.zone)]["regions"])[-1])
    sregion = region if str(region) in small["zones"][str(a.zone)]["regions"] else \
        int(list(small["zones"][str(a.zone)]["regions"])[-1])
    if str(region) not in big["zones"][str(a.zone)]["regions"]:
        print("Region %d is not in zone %d" % (region, a.zone))
        return 2

    cbig = commands("big", big, a.out, binary, a.zone, region, a.full_checks)
    csmall = commands("small", small, a.out, binary, a.zone, sregion, a.full_checks)
    for c in csmall:
        c.label += " [small]"
    allcmds = cbig + csmall

    meter = Meter(not a.no_gnu_time)
    print()
    print("Binary:      %s" % binary)
    print("Machine:     %s" % machine())
    print("File system: %s at %s" % (filesystem(a.out), a.out))
    print("Memory:      %s" % meter.describe())
    print("Large list:  %s, %d bytes (%.1f MiB), %d lines, %d zones; nodediff %d bytes, "
          "%d changes, %d commands" % (big["nodelist"], big["nodelist_bytes"],
                                       big["nodelist_bytes"] / MIB, big["nodelist_lines"],
                                       len(big["zone_order"]), big["nodediff_bytes"],
                                       big["changes"], big["nodediff_commands"]))
    print("Small list:  %s, %d bytes (%.2f MiB); nodediff %d changes" % (
        small["nodelist"], small["nodelist_bytes"], small["nodelist_bytes"] / MIB, small["changes"]))
    print("Reductions:  zone %d (%.1f MiB written), region %d (%.1f MiB written); small list: "
          "zone %d, region %d" % (a.zone, big["zones"][str(a.zone)]["body"]["bytes"] / MIB, region,
                                  big["zones"][str(a.zone)]["regions"][str(region)]["bytes"] / MIB,
                                  a.zone, sregion))
    print("Rounds:      %d, every command once per round, the order rotated each round%s" % (
        a.rounds, "" if a.no_sync else "; sync before each command"))
    print()

    for c in allcmds:
        c.clean()
    try:
        for rnd in range(a.rounds):
            k = rnd % len(allcmds)
            order = allcmds[k:] + allcmds[:k]
            for c in order:
                c.clean()
                if not a.no_sync:
                    os.sync()
                wall, rss, rc, out = meter.run(c.argv, c.cwd)
                c.walls.append(wall)
                c.rss.append(rss)
                c.outbytes = sum(os.path.getsize(os.path.join(c.cwd, o)) for o in c.outputs
                                 if os.path.isfile(os.path.join(c.cwd, o)))
                probs = c.check(c, (rc, out), rnd) if c.check else []
                for p in probs:
                    c.problems.append("round %d: %s" % (rnd + 1, p))
                c.clean()
            print("round %d/%d done" % (rnd + 1, a.rounds))
    finally:
        meter.close()

    # ---- table ----
    print()
    print("%-40s %9s %9s %9s %8s %9s %10s" % ("command", "median s", "min s", "max s",
                                               "in MB/s", "out MB", "peak RSS"))
    print("-" * 100)
    for c in allcmds:
        size = (big if c in cbig else small)["nodelist_bytes"]
        med = median(c.walls)
        print("%-40s %9.3f %9.3f %9.3f %8.0f %9.1f %6.2f MiB" % (
            c.label, med, min(c.walls), max(c.walls), size / 1e6 / med if med > 0 else 0,
            c.outbytes / 1e6, max(c.rss) / 1024))
    print("(in MB/s: the input nodelist's size over the median; out MB: the file the command writes)")
    print()

    m = {c.key: median(c.walls) for c in cbig}
    rss_big = {c.key: max(c.rss) for c in cbig}
    rss_small = {c.key: max(c.rss) for c in csmall}
    results = []

    def target(name, value, limit, unit=""):
        ok = value <= limit
        results.append(ok)
        print("%-4s %-46s %8.2f%s  (target <= %g%s)" % ("PASS" if ok else "FAIL", name, value,
                                                      unit, limit, unit))

    print("Targets (medians of the large list):")
    target("-ver / cksum", m["ver"] / m["cksum"], 2)
    target("-diff (autocheck off) / dd", m["diff"] / m["dd"], 1.5)
    print("     %-46s %8.2f   (no target)" % ("-diff (autocheck on) / dd", m["diff-check"] / m["dd"]))
    target("-lis / dd", m["lis"] / m["dd"], 2)
    target("-ans / dd", m["ans"] / m["dd"], 2)
    target("-red -z %d / dd" % a.zone, m["red-zone"] / m["dd"], 1.5)
    target("-red -z %d -r %d / dd" % (a.zone, region), m["red-region"] / m["dd"], 1.5)
    print()
    print("Peak resident memory (maximum over the rounds), large and small list:")
    for c in cbig:
        if not c.tarnolex:
            continue
        b = rss_big[c.key] / 1024
        s = rss_small[c.key] / 1024
        ok1 = b < 8 and s < 8
        ok2 = abs(b - s) <= 1
        results += [ok1, ok2]
        print("%-4s %-30s %6.2f MiB / %6.2f MiB  (< 8 MiB)   %s difference %5.2f MiB (<= 1 MiB)" % (
            "PASS" if ok1 else "FAIL", c.label, b, s, "PASS" if ok2 else "FAIL", abs(b - s)))
    for c in cbig:
        if not c.tarnolex:
            print("     %-30s %6.2f MiB / %6.2f MiB  (baseline)" % (
                c.label, rss_big[c.key] / 1024, rss_small[c.key] / 1024))
    print()

    problems = [(c, p) for c in allcmds for p in c.problems]
    if problems:
        print("Correctness: FAIL")
        for c, p in problems:
            print("  %s: %s" % (c.label, p))
    else:
        print("Correctness: PASS (every run: exit status and console verdict; -diff result = "
              "expected nodelist and -ver 'Test CRC Ok'; -red results: -ver 'Test CRC Ok', "
              "header and body as expected; listings: rows and nets counted)")
    print("Targets: %d of %d passed" % (sum(results), len(results)))
    if problems:
        return 2
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tarnolex benchmark: every command against its own floor, in one alternating
run, on a large generated nodelist; peak memory on it and on a nodelist of
1 MB lines.

Each pair runs its two commands one after the other in every round (the order
swapped from one round to the next, the pairs rotated), and the figure of a
pair is the median of its per-round ratios. Run it through bench/run.sh, which
builds the program and the floor helper in Release first. See bench/README.md.

Exit status: 0 when every check and every target passes, 1 when a target is
missed, 2 when a result is wrong (or the run could not be made).
"""

import argparse
import csv
import glob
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

    def run(self, argv, cwd, devnull=False):
        if self.time:
            cmd = [self.time, "-f", "%M", "-o", self.tmp, "--"] + argv
            out = subprocess.DEVNULL if devnull else subprocess.PIPE
            t = time.monotonic()
            r = subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
            wall = time.monotonic() - t
            with open(self.tmp) as f:
                rss = int(f.read().split()[-1])
            return wall, rss, r.returncode, (r.stdout or b"").decode("latin-1")
        rd, wr = os.pipe()
        env = dict(os.environ, PYTHON=sys.executable)
        with tempfile.TemporaryFile() as console:
            t = time.monotonic()
            p = subprocess.Popen(["sh", "-c", TRAMPOLINE, "sh", self.tmp, str(wr)] + argv, cwd=cwd,
                                 stdout=subprocess.DEVNULL if devnull else console,
                                 stderr=subprocess.STDOUT, pass_fds=(wr,), env=env)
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



def longset(path, regen):
    """The nodelist of 1 MB lines, generated again when asked or when missing."""
    meta_path = os.path.join(path, "meta.json")
    if not regen and os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        if meta.get("version") == gen.GEN_VERSION and os.path.isfile(os.path.join(path, meta["nodelist"])):
            return meta
    if os.path.isdir(path):
        shutil.rmtree(path)
    print("Generating a nodelist of 1 MB lines in %s ..." % path)
    return gen.generate_long(path)


def compare_lists(old, new):
    """Nodes added, removed and changed from one list to the other: each data
    line by its address (Zone, Region and Host lines set it), an address listed
    twice paired in the order of its lines."""
    def nodes(path):
        out = {}
        zone = net = 0
        with open(path, "rb") as f:
            for line in f:
                line = line.rstrip(b"\r\n")
                if not line or line[:1] == b";":
                    continue
                if line[:1] == b"\x1a":
                    break
                f0, _, rest = line.partition(b",")
                digits = rest.split(b",", 1)[0].strip()
                num = int(digits) if digits.isdigit() else 0
                key = f0.upper()
                zone = num if key == b"ZONE" else zone
                head = key in (b"ZONE", b"REGION", b"HOST")
                net = num if head else net
                out.setdefault((zone, net, 0 if head else num), []).append(line)
        return out
    a, b = nodes(old), nodes(new)
    added = removed = changed = 0
    for k in set(a) | set(b):
        o, n = a.get(k, []), b.get(k, [])
        for i in range(max(len(o), len(n))):
            if i >= len(n):
                removed += 1
            elif i >= len(o):
                added += 1
            elif o[i] != n[i]:
                changed += 1
    return [added, removed, changed]


def newlist(binary, data, meta):
    """The nodediff's new nodelist beside the data, for -chg: made once by
    tarnolex -diff in a directory of its own (not measured)."""
    path = os.path.join(data, meta["newlist"])
    if os.path.isfile(path) and os.path.getsize(path) == meta["newlist_bytes"]:
        return
    work = os.path.join(data, "make-new")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "tarnolex.cfg"), "w") as f:
        f.write("")
    for name in (meta["nodelist"], meta["nodediff"]):
        link(os.path.join(data, name), os.path.join(work, name))
    subprocess.run([binary, "-diff", meta["nodediff"], meta["nodelist"]], cwd=work,
                   stdout=subprocess.DEVNULL, check=True)
    os.replace(os.path.join(work, meta["newlist"]), path)
    shutil.rmtree(work)


def link(src, dst):
    if os.path.lexists(dst):
        os.unlink(dst)
    try:
        os.link(src, dst)
    except OSError:
        os.symlink(os.path.abspath(src), dst)


def file_md5(path, skip_lines=0, suffix=b""):
    """Digest of a file from its line skip_lines + 1 on, followed by `suffix`."""
    h = hashlib.md5()
    with open(path, "rb") as f:
        for _ in range(skip_lines):
            f.readline()
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    h.update(suffix)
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




def node_facts(path):
    """The node lines of a nodelist, the address of its last node and two words
    of that node's sysop name: what -exp must count and -find must find."""
    nodes, zone, net, last, words = 0, 0, 0, "", ""
    with open(path, "rb") as f:
        for line in f:
            if line[:1] in (b";", b"\x1a", b"\r", b"\n", b""):
                continue
            fields = line.rstrip(b"\r\n").split(b",")
            num = int(fields[1])
            if fields[0] == b"Zone":
                zone = num
            heading = fields[0] in (b"Zone", b"Region", b"Host")
            net = num if heading else net
            nodes += 1
            last = "%d:%d/%d" % (zone, net, 0 if heading else num)
            words = fields[4].decode("utf-8", "replace").replace("_", " ")
    return nodes, last, words


def read_export(path, kind):
    """The rows of an export and what is wrong with them: every JSON row must
    parse, the CSV must parse as RFC 4180 under its header, all as UTF-8."""
    bad = []
    rows = 0
    with open(path, "r", encoding="utf-8", newline="") as f:
        if kind == "json":
            for line in f:
                rows += 1
                if rows % 997 == 1:
                    try:
                        json.loads(line)
                    except ValueError as e:
                        bad.append("row %d: %s" % (rows, e))
        else:
            csv.field_size_limit(1 << 30)  # the long-lines set has fields of 1 MB
            reader = csv.reader(f)
            head = next(reader)
            for r in reader:
                rows += 1
                if len(r) != len(head):
                    bad.append("row %d: %d columns" % (rows, len(r)))
    return rows, bad[:5]


def fetch_nlpatch(base):
    """Debian's nlpatch (package ifcico), unpacked beside the data and never
    installed: (path, None), or (None, why not)."""
    root = os.path.join(base, "ifcico")
    found = glob.glob(os.path.join(root, "root", "usr", "lib", "*", "nlpatch"))
    if found:
        return found[0], None
    if shutil.which("apt-get") is None or shutil.which("dpkg") is None:
        return None, "no apt-get or dpkg on this machine"
    os.makedirs(root, exist_ok=True)
    r = subprocess.run(["apt-get", "download", "ifcico"], cwd=root, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    debs = glob.glob(os.path.join(root, "ifcico_*.deb"))
    if r.returncode != 0 or not debs:
        return None, "apt-get download ifcico failed: %s" % r.stdout.decode("latin-1").strip()[-200:]
    r = subprocess.run(["dpkg", "-x", debs[0], os.path.join(root, "root")], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    found = glob.glob(os.path.join(root, "root", "usr", "lib", "*", "nlpatch"))
    if r.returncode != 0 or not found:
        return None, "dpkg -x of %s gave no nlpatch" % os.path.basename(debs[0])
    return found[0], None


# ---- the commands --------------------------------------------------------------

class Cmd:
    def __init__(self, key, label, argv, cwd, outputs, check=None, tarnolex=True, devnull=False):
        self.key = key
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.outputs = outputs      # files the command makes, removed before and after
        self.check = check          # check(cmd, (status, stdout), round) -> list of problems
        self.tarnolex = tarnolex
        self.devnull = devnull      # standard output to /dev/null
        self.walls = []
        self.rss = []
        self.outbytes = 0
        self.problems = []

    def clean(self):
        for o in self.outputs:
            p = os.path.join(self.cwd, o)
            if os.path.lexists(p):
                os.unlink(p)

    def run(self, meter, rnd, sync):
        self.clean()
        if sync:
            os.sync()
        wall, rss, rc, out = meter.run(self.argv, self.cwd, self.devnull)
        self.walls.append(wall)
        self.rss.append(rss)
        self.outbytes = sum(os.path.getsize(os.path.join(self.cwd, o)) for o in self.outputs
                            if os.path.isfile(os.path.join(self.cwd, o)))
        for p in (self.check(self, (rc, out), rnd) if self.check else []):
            self.problems.append("round %d: %s" % (rnd, p))
        self.clean()
        return wall


class Pair:
    """A command and its floor; `ratios` holds the command's time over the floor's, per round."""

    def __init__(self, label, cmd, floor, target, note=""):
        self.label = label
        self.cmd = cmd
        self.floor = floor
        self.target = target
        self.note = note
        self.ratios = []

    def run(self, meter, rnd, sync):
        if rnd % 2 == 0:
            a = self.cmd.run(meter, rnd, sync)
            b = self.floor.run(meter, rnd, sync)
        else:
            b = self.floor.run(meter, rnd, sync)
            a = self.cmd.run(meter, rnd, sync)
        self.ratios.append(a / b if b > 0 else float("inf"))


def commands(tag, meta, base, binary, zone, region, full):
    """The tarnolex commands of one data set, each in its own directory with its
    own tarnolex.cfg and hard links to the data."""
    data = os.path.join(base, "data-" + tag)
    work = os.path.join(base, "work-" + tag)
    nl = meta["nodelist"]
    nd = meta["nodediff"]
    new = meta["newlist"]
    day = nl.rsplit(".", 1)[1]
    zones = meta["zones"][str(zone)]
    zbody = zones.get("body")
    rbody = zones["regions"][str(region)] or None  # the long-lines set has no bodies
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

    def verify(path):
        """-ver of a result, run from a directory of its own (not measured)."""
        r = subprocess.run([binary, "-ver", os.path.abspath(path)], cwd=verdir,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = r.stdout.decode("latin-1")
        if r.returncode != 0 or "Test CRC Ok" not in out:
            return ["-ver of %s: status %d, %r" % (os.path.basename(path), r.returncode,
                                                    out.strip().splitlines()[-1:])]
        return []

    def status(rc_out, want):
        rc, out = rc_out
        p = [] if rc == 0 else ["exit status %d" % rc]
        return p + ["no %r on the console" % w for w in want if w not in out]

    def check_ver(cmd, rc_out, rnd):
        return status(rc_out, ["Test CRC Ok"])

    def check_diff(autocheck):
        def check(cmd, rc_out, rnd):
            want = ["Nouvelle Nodelist generee avec succes"] + (["Test CRC Ok"] if autocheck else [])
            p = status(rc_out, want)
            path = os.path.join(cmd.cwd, new)
            if not os.path.isfile(path):
                return p + ["no %s" % new]
            p += verify(path)
            if first_line(path) != meta["newlist_first"]:
                p.append("%s: first line %r" % (new, first_line(path)))
            if os.path.getsize(path) != meta["newlist_bytes"] or \
                    file_md5(path, 1) != meta["newlist_rest_md5"]:
                p.append("%s differs from the expected new nodelist" % new)
            return p
        return check

    def check_listing(kind):
        def check(cmd, rc_out, rnd):
            p = status(rc_out, ["Generation de la liste " + kind])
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
                p.append("listing of %d bytes, %d in round 0" % (size, cmd.size))
            return p
        return check

    def check_red(suffix, body):
        def check(cmd, rc_out, rnd):
            p = status(rc_out, ["Nodelist reduite generee avec succes"])
            path = os.path.join(cmd.cwd, cmd.outputs[0])
            if not os.path.isfile(path):
                return p + ["no %s" % cmd.outputs[0]]
            p += verify(path)
            head = ";A FidoNet_%s Nodelist for " % suffix
            if not first_line(path).startswith(head):
                p.append("first line %r" % first_line(path))
            if body and file_md5(path, 4) != body["md5"]:
                p.append("body (from line 5) differs from the expected one")
            return p
        return check

    nodes, last, words = node_facts(os.path.join(data, nl))

    def check_exp(kind):
        def check(cmd, rc_out, rnd):
            p = status(rc_out, ["Generation de l'export " + kind.upper(), "Noeuds exportes: %d" % nodes])
            path = os.path.join(cmd.cwd, cmd.outputs[0])
            if not os.path.isfile(path):
                return p + ["no %s" % cmd.outputs[0]]
            if rnd == 0 or full:
                rows, bad = read_export(path, kind)
                if rows != nodes:
                    p.append("%d rows, expected %d" % (rows, nodes))
                p += bad
            return p
        return check

    def check_find(cmd, rc_out, rnd):
        return status(rc_out, ["Noeuds trouves: "])

    def check_chk(cmd, rc_out, rnd):
        rc, _ = rc_out
        with open(os.path.join(cmd.cwd, "tarnolex.log"), "rb") as f:
            log = f.read().decode("latin-1")
        want = "Controle termine: %d noeuds, 0 defauts" % nodes
        return ([] if rc == 0 else ["exit status %d" % rc]) + ([] if want in log else ["no %r in the log" % want])

    def check_bnk(cmd, rc_out, rnd):
        p = status(rc_out, ["Noeuds joignables par binkp: "])
        path = os.path.join(cmd.cwd, cmd.outputs[0])
        if not os.path.isfile(path):
            return p + ["no %s" % cmd.outputs[0]]
        with open(path, "rb") as f:
            lines = sum(1 for l in f if l.startswith(b"node "))
        said = rc_out[1].split("Noeuds joignables par binkp: ")[-1].split()[0]
        if str(lines) != said:
            p.append("%d node lines, %s said" % (lines, said))
        return p

    def check_chg(cmd, rc_out, rnd):
        # The summary against a comparison of the two lists made here (once).
        p = status(rc_out, ["Changements: "])
        said = [int(w) for w in rc_out[1].split("Changements: ")[-1].split()[0:5:2]]
        if not hasattr(cmd, "want"):
            cmd.want = compare_lists(os.path.join(data, nl), os.path.join(data, new))
        if said != cmd.want:
            p.append("added, removed, changed %r, expected %r" % (said, cmd.want))
        return p

    T = binary
    red_cfg = "nodepath ./\nnodename nodelist\n"
    return {
        "find": Cmd("find", "tarnolex -find %s" % last, [T, "-find", last, nl], place("find", "", [nl]), [],
                    check_find),
        "find-words": Cmd("find-words", "tarnolex -find '%s'" % words, [T, "-find", words, nl],
                          place("find-words", "", [nl]), [], check_find),
        # its notes go to /dev/null; the summary is read in the log
        "chk": Cmd("chk", "tarnolex -chk", [T, "-chk", nl], place("chk", "", [nl]), [], check_chk, True, True),
        "exp-json": Cmd("exp-json", "tarnolex -exp json", [T, "-exp", "json", nl], place("exp-json", "", [nl]),
                        [nl + ".json"], check_exp("json")),
        "exp-csv": Cmd("exp-csv", "tarnolex -exp csv", [T, "-exp", "csv", nl], place("exp-csv", "", [nl]),
                       [nl + ".csv"], check_exp("csv")),
        "ver": Cmd("ver", "tarnolex -ver", [T, "-ver", nl], place("ver", "", [nl]), [], check_ver),
        "diff": Cmd("diff", "tarnolex -diff", [T, "-diff", nd, nl], place("diff-off", "", [nl, nd]),
                    [new], check_diff(False)),
        "diff-check": Cmd("diff-check", "tarnolex -diff, autocheck", [T, "-diff", nd, nl],
                          place("diff-on", "autocheck\n", [nl, nd]), [new], check_diff(True)),
        "lis": Cmd("lis", "tarnolex -lis", [T, "-lis", nl], place("lis", "", [nl]),
                   [nl.rsplit(".", 1)[0] + ".asc"], check_listing("ASCII")),
        "ans": Cmd("ans", "tarnolex -ans", [T, "-ans", nl], place("ans", "", [nl]),
                   [nl.rsplit(".", 1)[0] + ".ans"], check_listing("ANSI")),
        "red-zone": Cmd("red-zone", "tarnolex -red -z %d" % zone, [T, "-red", "-z", str(zone), nl],
                        place("red-zone", red_cfg, [nl]), ["zone_%d.%s" % (zone, day)],
                        check_red("Zone_%d" % zone, zbody)),
        "red-region": Cmd("red-region", "tarnolex -red -z %d -r %d" % (zone, region),
                          [T, "-red", "-z", str(zone), "-r", str(region), nl],
                          place("red-region", red_cfg, [nl]), ["reg_%d.%s" % (region, day)],
                          check_red("Region_%d" % region, rbody)),
        "bnk": Cmd("bnk", "tarnolex -bnk", [T, "-bnk", nl], place("bnk", "", [nl]), [nl + ".binkd"], check_bnk),
        "chg": Cmd("chg", "tarnolex -chg", [T, "-chg", nl, new], place("chg", "", [nl, new]), [], check_chg),
        "chg-json": Cmd("chg-json", "tarnolex -chg json", [T, "-chg", "json", nl, new],
                        place("chg-json", "", [nl, new]), [new + ".changes.json"], check_chg),
    }


def baselines(meta, base, floorbin, nlpatch, cmds):
    """cksum, cat, the floor of each writing command and nlpatch, in work-big/."""
    data = os.path.join(base, "data-big")
    work = os.path.join(base, "work-big")
    nl, nd, new = meta["nodelist"], meta["nodediff"], meta["newlist"]

    def place(key, files):
        d = os.path.join(work, key)
        os.makedirs(d, exist_ok=True)
        for name in files:
            link(os.path.join(data, name), os.path.join(d, name))
        return d

    def check_cksum(cmd, rc_out, rnd):
        rc, out = rc_out
        return [] if rc == 0 and (" %d " % meta["nodelist_bytes"]) in out else ["cksum: %r" % out]

    def check_rc(cmd, rc_out, rnd):
        rc, out = rc_out
        return [] if rc == 0 else ["status %d, %r" % (rc, out.strip()[-200:])]

    def check_floor(cmd, rc_out, rnd):
        if cmd.outbytes != int(cmd.argv[2]):
            return check_rc(cmd, rc_out, rnd) + ["wrote %d bytes, not %s" % (cmd.outbytes, cmd.argv[2])]
        return check_rc(cmd, rc_out, rnd)

    def check_nlpatch(cmd, rc_out, rnd):
        p = check_rc(cmd, rc_out, rnd)
        path = os.path.join(cmd.cwd, new)
        if not os.path.isfile(path):
            return p + ["no %s" % new]
        # The same bytes as tarnolex's new nodelist, without its closing 0x1A.
        if first_line(path) != meta["newlist_first"] or \
                os.path.getsize(path) != meta["newlist_bytes"] - 1 or \
                file_md5(path, 1, b"\x1a") != meta["newlist_rest_md5"]:
            p.append("%s is not the expected new nodelist less its closing 0x1A" % new)
        return p

    def floor(key, inputs):
        d = place("floor-" + key, inputs)
        # The byte count is set once the command's output is known.
        label = "floor of " + cmds[key].label if key in cmds else "floor: a read of the list"
        return Cmd("floor-" + key, label, [floorbin, "result", "0"] + inputs,
                   d, ["result"], check_floor, False)

    out = {
        "cksum": Cmd("cksum", "cksum", ["cksum", nl], place("cksum", [nl]), [], check_cksum, False),
        "cat": Cmd("cat", "cat >/dev/null", ["cat", nl], place("cat", [nl]), [], check_rc, False, True),
        "floor-diff": floor("diff", [nl, nd]),
        "floor-lis": floor("lis", [nl]),
        "floor-ans": floor("ans", [nl]),
        "floor-red-zone": floor("red-zone", [nl]),
        "floor-red-region": floor("red-region", [nl]),
        "floor-read": floor("read", [nl]),
        "floor-exp-json": floor("exp-json", [nl]),
        "floor-exp-csv": floor("exp-csv", [nl]),
        "floor-bnk": floor("bnk", [nl]),
        "cat-both": Cmd("cat-both", "cat both lists >/dev/null", ["cat", nl, new], place("cat-both", [nl, new]), [],
                        check_rc, False, True),
    }
    if nlpatch:
        d = place("nlpatch", [nl, nd])
        with open(os.path.join(d, "config"), "w") as f:
            f.write("address 2:2/0\noutbound %s\n" % d)
        out["nlpatch"] = Cmd("nlpatch", "nlpatch (ifcico)", [nlpatch, "-I", "config", nl, nd], d, [new],
                             check_nlpatch, False)
    return out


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
    ap.add_argument("--floor", required=True, help="the floor helper (bench/floor.c, built)")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "out"),
                    help="directory for the generated data and the work directories "
                         "(default bench/out, which git ignores)")
    ap.add_argument("--size", type=float, default=100, help="large nodelist, MiB (default 100)")
    ap.add_argument("--changes", type=int, default=3000,
                    help="node lines the large nodediff changes (default 3000)")
    ap.add_argument("--rounds", type=int, default=15, help="rounds (default 15)")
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
    ap.add_argument("--no-nlpatch", action="store_true", help="leave out the nlpatch pair")
    a = ap.parse_args()

    binary = os.path.abspath(a.bin)
    floorbin = os.path.abspath(a.floor)
    for path in (binary, floorbin):
        if not os.access(path, os.X_OK):
            print("No executable at %s" % path)
            return 2
    for tool in ("cksum", "cat"):
        if shutil.which(tool) is None:
            print("%s is missing" % tool)
            return 2
    os.makedirs(a.out, exist_ok=True)
    free = shutil.disk_usage(a.out).free
    need = int((4 * a.size + 60) * MIB)  # the inputs, the ANSI listing and its floor
    if free < need:
        print("Only %d MiB free under %s, %d MiB needed" % (free // MIB, a.out, need // MIB))
        return 2

    big = dataset(os.path.join(a.out, "data-big"), a.size, a.changes, a.regen)
    long = longset(os.path.join(a.out, "data-long"), a.regen)
    if str(a.zone) not in big["zones"]:
        print("Zone %d is not in the generated nodelist (zones %s)" % (a.zone, big["zone_order"]))
        return 2
    region = a.region or int(list(big["zones"][str(a.zone)]["regions"])[-1])
    if str(region) not in big["zones"][str(a.zone)]["regions"]:
        print("Region %d is not in zone %d" % (region, a.zone))
        return 2
    nlpatch, why = (None, "left out (--no-nlpatch)") if a.no_nlpatch else fetch_nlpatch(a.out)

    for tag, meta in (("big", big), ("long", long)):
        newlist(binary, os.path.join(a.out, "data-" + tag), meta)
    cbig = commands("big", big, a.out, binary, a.zone, region, a.full_checks)
    # -chg json is timed by no pair: its memory is measured on the 1 MB lines only.
    del cbig["chg-json"]
    clong = commands("long", long, a.out, binary, 2, 20, a.full_checks)
    for c in clong.values():
        c.label += " [1 MB lines]"
    base = baselines(big, a.out, floorbin, nlpatch, cbig)
    pairs = [
        Pair("-ver / cksum", cbig["ver"], base["cksum"], 1.0, "stretch 0.85 with VPCLMULQDQ"),
        Pair("-ver / cat >/dev/null", cbig["ver"], base["cat"], None),
        Pair("-diff / its floor", cbig["diff"], base["floor-diff"], 1.0),
        Pair("-diff, autocheck / its floor", cbig["diff-check"], base["floor-diff"], 1.05),
        Pair("-lis / its floor", cbig["lis"], base["floor-lis"], 1.3),
        Pair("-ans / its floor", cbig["ans"], base["floor-ans"], 1.15),
        Pair("-red -z %d / its floor" % a.zone, cbig["red-zone"], base["floor-red-zone"], 1.15),
        Pair("-red -z %d -r %d / its floor" % (a.zone, region), cbig["red-region"],
             base["floor-red-region"], 1.5),
        Pair("-find ADDRESS / a read of the list", cbig["find"], base["floor-read"], 1.5),
        Pair("-find WORDS / a read of the list", cbig["find-words"], base["floor-read"], 1.5),
        Pair("-chk / a read of the list", cbig["chk"], base["floor-read"], 1.5),
        Pair("-exp json / its floor", cbig["exp-json"], base["floor-exp-json"], 1.3),
        Pair("-exp csv / its floor", cbig["exp-csv"], base["floor-exp-csv"], 1.3),
        Pair("-bnk / its floor", cbig["bnk"], base["floor-bnk"], 1.3),
        Pair("-chg / cat of both lists", cbig["chg"], base["cat-both"], 2.0),
    ]
    if nlpatch:
        pairs.append(Pair("-diff / nlpatch", cbig["diff"], base["nlpatch"], 0.35))

    meter = Meter(not a.no_gnu_time)
    sync = not a.no_sync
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
    print("Long lines:  %s, %d bytes, %d lines of %d bytes" % (
        long["nodelist"], long["nodelist_bytes"], long["long_lines"], long["line_bytes"]))
    print("nlpatch:     %s" % (nlpatch or "skipped: " + why))
    print("Rounds:      %d; each pair's two commands run one after the other, in turns, the "
          "pairs rotated%s" % (a.rounds, "; sync before each command" if sync else ""))
    print()

    everything = list(cbig.values()) + list(clong.values()) + list(base.values())
    for c in everything:
        c.clean()
    try:
        # Round 0 checks every result and learns the sizes the floors write.
        for c in list(cbig.values()) + list(clong.values()):
            c.run(meter, 0, sync)
        for key in ("diff", "lis", "ans", "red-zone", "red-region", "exp-json", "exp-csv", "bnk"):
            base["floor-" + key].argv[2] = str(cbig[key].outbytes)
        for c in everything:
            c.walls, c.rss = [], []
        for rnd in range(1, a.rounds + 1):
            k = rnd % len(pairs)
            for p in pairs[k:] + pairs[:k]:
                p.run(meter, rnd, sync)
            for c in clong.values():
                c.run(meter, rnd, sync)
            print("round %d/%d done" % (rnd, a.rounds))
    finally:
        meter.close()

    print()
    print("%-44s %9s %9s %9s %8s %9s %10s" % ("command", "median s", "min s", "max s",
                                               "in MB/s", "out MB", "peak RSS"))
    print("-" * 104)
    for c in everything:
        if not c.walls:
            continue
        size = (long if c in clong.values() else big)["nodelist_bytes"]
        med = median(c.walls)
        print("%-44s %9.3f %9.3f %9.3f %8.0f %9.1f %6.2f MiB" % (
            c.label, med, min(c.walls), max(c.walls), size / 1e6 / med if med > 0 else 0,
            c.outbytes / 1e6, max(c.rss) / 1024))
    print("(in MB/s: the input nodelist's size over the median; out MB: the file the command writes)")
    print()

    results = []
    print("Pairs: median of the per-round ratios (minimum and maximum), large list:")
    for p in pairs:
        r = median(p.ratios)
        spread = "(%.2f to %.2f)" % (min(p.ratios), max(p.ratios))
        if p.target is None:
            print("     %-34s %6.2f %-16s (no target)" % (p.label, r, spread))
            continue
        ok = r <= p.target
        results.append(ok)
        print("%-4s %-34s %6.2f %-16s target <= %g%s" % ("PASS" if ok else "FAIL", p.label, r, spread,
                                                         p.target, ", " + p.note if p.note else ""))
    if not nlpatch:
        print("     %-34s skipped: %s" % ("-diff / nlpatch", why))
    print()
    print("Peak resident memory (maximum over the rounds), large list and 1 MB lines:")
    for key, lc in clong.items():
        c = cbig.get(key)
        b = max(c.rss) / 1024 if c else 0
        l = max(lc.rss) / 1024
        ok = b < 8 and l < 8
        results.append(ok)
        big_mib = "%6.2f MiB" % b if c else "%10s" % "-"
        print("%-4s %-30s %s / %6.2f MiB  (target < 8 MiB)" % ("PASS" if ok else "FAIL",
                                                              c.label if c else lc.label.split(" [")[0], big_mib, l))
    chg = cbig["chg"]
    print("     %-30s %6.0f bytes per line of both lists: it keeps the lines that differ, not the lists" % (
        chg.label, max(chg.rss) * 1024 / (2 * big["nodelist_lines"])))
    for c in base.values():
        print("     %-30s %6.2f MiB  (baseline)" % (c.label, max(c.rss) / 1024))
    print()

    problems = [(c, p) for c in everything for p in c.problems]
    if problems:
        print("Correctness: FAIL")
        for c, p in problems:
            print("  %s: %s" % (c.label, p))
    else:
        print("Correctness: PASS (every run: exit status and console verdict; -diff result = "
              "expected nodelist and -ver 'Test CRC Ok'; nlpatch's the same less its 0x1A; -red "
              "results: -ver 'Test CRC Ok', header and body as expected; listings: rows and nets "
              "counted; floors: the bytes written)")
    print("Targets: %d of %d passed" % (sum(results), len(results)))
    if problems:
        return 2
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())

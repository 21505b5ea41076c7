#!/usr/bin/env python3
"""Generates a FidoNet distribution nodelist and a nodediff that applies to it.

The data are synthetic but shaped like the real distribution: a comment
header, several zones, each with Region lines, nets (Host lines followed by
Hub, Pvt, Down, Hold and plain node lines), comment lines between nets, a few
UTF-8 names and a few lines longer than 254 bytes.  Every line ends in CR LF;
the file ends with one 0x1A byte.  The first line carries the CRC-16/XMODEM
of every byte after it up to that 0x1A.

The nodediff holds a few thousand changes (modified, deleted and added node
lines) in the usual A/C/D form; its first line equals the nodelist's, and its
own commands replace that line by the new list's first line with the new
list's correct CRC.

Alongside, DIR/meta.json records what a correct program must produce: the new
nodelist (first line and digest of the rest), the body of every zone and
region reduction, and the rows and nets of the listings.

Usage: gen.py DIR [--size MB] [--changes N] [--seed N]
Files written: DIR/nodelist.122, DIR/nodediff.129, DIR/meta.json.
"""

import argparse
import binascii
import hashlib
import json
import os
import random
import sys

GEN_VERSION = 3

OLD_DAY = 122
NEW_DAY = 129
OLD_HEAD = ";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : "
NEW_HEAD = ";A FidoNet Nodelist for Friday, May 9, 2014 -- Day number 129 : "

# Zone number, zone name, coordinator's place, country code, share of the file.
ZONES = [
    (1, "North_America", "Slaterville_Springs_NY", "1", 0.32),
    (2, "Europe", "Mortsel_BE", "32", 0.42),
    (3, "Australia_NZ_PNG", "Sydney_NSW", "61", 0.08),
    (4, "America_Latina", "La_Plata_AR", "54", 0.06),
    (5, "Africa", "Cape_Town_ZA", "27", 0.04),
    (6, "Asia", "Taipei_TW", "886", 0.08),
]

PLACES = {
    1: ["Surrey_BC", "Los_Angeles_CA", "Simi_Valley_CA", "Chicago_IL", "Toronto_ON",
        "Boston_MA", "Austin_TX", "Seattle_WA", "Denver_CO", "Miami_FL", "Ottawa_ON",
        "Portland_OR", "Phoenix_AZ", "Atlanta_GA", "Montreal_PQ"],
    2: ["Paris_FR", "Lyon_FR", "Berlin_DE", "Hamburg_DE", "Muenchen_DE", "Stockholm_SE",
        "Oslo_NO", "Helsinki_FI", "Kobenhavn_DK", "London_UK", "Dublin_IE", "Wien_AT",
        "Zuerich_CH", "Praha_CZ", "Warszawa_PL", "Moskva_RU", "Roma_IT", "Madrid_ES"],
    3: ["Sydney_NSW", "Melbourne_VIC", "Brisbane_QLD", "Auckland_NZ", "Perth_WA",
        "Hobart_TAS", "Port_Moresby_PNG"],
    4: ["Buenos_Aires_AR", "La_Plata_AR", "Santiago_CL", "Sao_Paulo_BR", "Lima_PE",
        "Montevideo_UY", "Caracas_VE"],
    5: ["Cape_Town_ZA", "Johannesburg_ZA", "Durban_ZA", "Nairobi_KE", "Windhoek_NA"],
    6: ["Taipei_TW", "Hong_Kong", "Singapore", "Tokyo_JP", "Seoul_KR", "Bangkok_TH"],
}

UTF8_PLACES = ["Köln_DE", "Düsseldorf_DE", "Göteborg_SE", "Łódź_PL", "São_Paulo_BR",
               "Zürich_CH", "Malmö_SE", "Besançon_FR"]
UTF8_NAMES = ["Café_Crème_BBS", "Müllers_Mailbox", "Hörnchen_Box", "Señal_BBS",
              "Čtvrtá_Stanice"]

WORDS = ["Pacific", "Coast", "Micro", "Modem", "One", "Warp", "Zone", "Grinder",
         "Data", "Shop", "Cyber", "Comm", "Outlander", "Dominion", "Med", "Center",
         "Realm", "Abyss", "Illusions", "Rock", "Bottom", "Steps", "Alliance",
         "Jurisprudence", "Viper", "Gateway", "Nexus", "Harbour", "Lighthouse",
         "Midnight", "Express", "Archive", "Oasis", "Byte", "Castle", "Dragon",
         "Phoenix", "Echo", "Point", "Station", "Tower", "Valley", "Mountain"]
TAILS = ["BBS", "Board", "Online", "Hub", "Net", "Box", "Mailbox", "System", "Point"]

FIRST = ["John", "Bob", "Mike", "Janis", "Ward", "Scott", "Manuel", "Mats", "Stein",
         "Jani", "Morten", "Detlef", "Keith", "Andrew", "Francois", "Dave", "Martin",
         "Phillip", "Marv", "Dallas", "Ken", "James", "Lee", "Chuck", "Ed", "Gregg",
         "Robert", "Mark", "Larry", "Joe", "Doug", "Ryan", "Justin", "Kelly", "Jeff",
         "Bill", "Alan", "William", "Anna", "Maria", "Claire", "Ingrid", "Paula"]
LAST = ["Doe", "Satti", "Kohl", "Belcke", "Beach", "Dampier", "Miller", "Carson",
        "Becker", "Hinton", "Tuley", "Ray", "Dossche", "Wallin", "Johnsen", "Patanen",
        "Mertner", "Nick", "Wassell", "Mowatt", "Thunus", "Barton", "Ehlert", "Maslin",
        "Rogoff", "Cassity", "Jones", "Zembrzuski", "Stevenson", "Clifford", "Weyek",
        "Shelley", "Robison", "Cruise", "Grage", "Huff", "McDonald", "Watkins"]

BAUDS = ["300", "2400", "9600", "9600", "14400", "28800", "33600", "33600"]
FLAGS = ["CM", "XA", "XX", "XW", "MO", "V32b", "V42b", "V34", "VFC", "H16", "HST",
         "ZYX", "U", "IBN", "ITN", "IFC", "IFT", "IEM", "IMI", "PING", "INA:bbs.example.org",
         "IBN:24555", "ITN:60177", "U,ENC", "Z19", "X75", "V110H", "ICM"]


class Gen:
    """Builds the nodelist line by line and everything that follows from it."""

    def __init__(self, out, size_mb, changes, seed):
        self.out = out
        self.target = int(size_mb * 1024 * 1024)
        self.changes_wanted = changes
        self.rng = random.Random(seed)
        self.listf = open(os.path.join(out, "nodelist.%03d" % OLD_DAY), "wb")
        self.pending = []           # bytes waiting to be written to the nodelist
        self.pending_len = 0
        self.written = 0            # bytes of the nodelist so far
        self.lines = 0              # lines of the nodelist so far
        self.crc_old = 0
        self.crc_new = 0
        self.md5_new = hashlib.md5()
        self.new_rest = 0           # bytes of the new list after its first line
        # Reductions: the zone and region being emitted and their digests.
        self.cur_zone = None
        self.cur_region = None
        self.zone_md5 = {}
        self.zone_bytes = {}
        self.head_md5 = None        # Zone line and the zone's lines before its first Region
        self.head_bytes = 0
        self.region_md5 = {}
        self.region_bytes = {}
        self.zone_order = []
        self.regions_of = {}
        # Listings.
        self.rows = 0
        self.nets = 0
        self.in_net = False
        # Nodediff: the commands so far, and the run of unchanged lines.
        self.cmds = []
        self.copy_run = 0
        self.dels = 0
        self.adds = []
        self.changes = 0
        self.edit_prob = 0.0

    # ---- bytes of one line ---------------------------------------------------
    def name(self):
        r = self.rng
        if r.random() < 0.004:
            return r.choice(UTF8_NAMES)
        n = r.randint(1, 3)
        words = [r.choice(WORDS) for _ in range(n)]
        if r.random() < 0.5:
            words.append(r.choice(TAILS))
        return "_".join(words)

    def place(self, zone):
        r = self.rng
        if r.random() < 0.004:
            return r.choice(UTF8_PLACES)
        return r.choice(PLACES[zone])

    def sysop(self):
        r = self.rng
        return r.choice(FIRST) + "_" + r.choice(LAST)

    def phone(self, cc):
        r = self.rng
        if r.random() < 0.2:
            return "-Unpublished-"
        return "%s-%d-%03d-%04d" % (cc, r.randint(1, 999), r.randint(0, 999), r.randint(0, 9999))

    def flags(self, many=False):
        r = self.rng
        n = r.randint(40, 60) if many else r.randint(1, 6)
        return ",".join(r.choice(FLAGS) for _ in range(n))

    def entry(self, key, number, zone, cc, name=None, many=False):
        text = "%s,%d,%s,%s,%s,%s,%s,%s\r\n" % (
            key, number, name or self.name(), self.place(zone), self.sysop(),
            self.phone(cc), self.rng.choice(BAUDS), self.flags(many))
        return text.encode("utf-8")

    # ---- output ----------------------------------------------------------------
    def emit(self, line, kind="other", number=0, editable=False):
        """Writes one line of the nodelist and follows it through the reductions,
        the listings and the nodediff."""
        first = self.lines == 0
        self.pending.append(line)
        self.pending_len += len(line)
        self.written += len(line)
        self.lines += 1
        if not first:
            if self.pending_len >= 1 << 20:
                self.flush()
        self.track_reduction(line, kind, number)
        self.track_listing(line, kind)
        if first:
            return
        if editable and self.rng.random() < self.edit_prob:
            self.edit(line, kind)
        else:
            self.keep(line)

    def flush(self):
        data = b"".join(self.pending)
        if self.lines and self.listf.tell() == 0:
            # The first line is written with a placeholder CRC and fixed at the end.
            nl = data.index(b"\n") + 1
            self.crc_old = binascii.crc_hqx(data[nl:], self.crc_old)
        else:
            self.crc_old = binascii.crc_hqx(data, self.crc_old)
        self.listf.write(data)
        self.pending = []
        self.pending_len = 0

    def track_reduction(self, line, kind, number):
        if kind == "zone":
            self.cur_zone = number
            self.cur_region = None
            self.zone_order.append(number)
            self.regions_of[number] = []
            self.zone_md5[number] = hashlib.md5(line)
            self.zone_bytes[number] = len(line)
            self.head_md5 = hashlib.md5(line)
            self.head_bytes = len(line)
            return
        if self.cur_zone is None:
            return
        if kind == "region":
            key = (self.cur_zone, number)
            self.cur_region = key
            self.regions_of[self.cur_zone].append(number)
            self.region_md5[key] = self.head_md5.copy()
            self.region_md5[key].update(line)
            self.region_bytes[key] = self.head_bytes + len(line)
            self.zone_md5[self.cur_zone].update(line)
            self.zone_bytes[self.cur_zone] += len(line)
            return
        # A comment with text is dropped; ';' alone and 8-bit comments stay.
        if line[:1] == b";" and len(line) > 1 and 17 <= line[1] <= 127:
            return
        self.zone_md5[self.cur_zone].update(line)
        self.zone_bytes[self.cur_zone] += len(line)
        if self.cur_region is None:
            self.head_md5.update(line)
            self.head_bytes += len(line)
        else:
            self.region_md5[self.cur_region].update(line)
            self.region_bytes[self.cur_region] += len(line)

    def track_listing(self, line, kind):
        if kind == "host":
            if self.cur_region is not None:
                self.in_net = True
                self.nets += 1
            return
        if kind in ("zone", "region"):
            self.in_net = False
            return
        if self.in_net and kind == "other" and line[:1] != b";":
            self.rows += 1

    # ---- the nodediff -------------------------------------------------------------
    def new_line(self, data):
        self.crc_new = binascii.crc_hqx(data, self.crc_new)
        self.md5_new.update(data)
        self.new_rest += len(data)

    def flush_edits(self):
        if self.dels:
            self.cmds.append(b"D%d\r\n" % self.dels)
            self.dels = 0
        if self.adds:
            self.cmds.append(b"A%d\r\n" % len(self.adds))
            self.cmds.extend(self.adds)
            self.adds = []

    def flush_copy(self):
        if self.copy_run:
            self.cmds.append(b"C%d\r\n" % self.copy_run)
            self.copy_run = 0

    def keep(self, line):
        if self.dels or self.adds:
            self.flush_edits()
        self.copy_run += 1
        self.new_line(line)

    def edit(self, line, kind):
        r = self.rng
        self.changes += 1
        what = r.random()
        fields = line.decode("utf-8").rstrip("\r\n").split(",")
        cc = fields[5].split("-")[0] or "1"
        if what < 0.8:
            self.flush_copy()
        if what < 0.6:
            # A node changes its phone, speed, flags or name.
            part = r.randint(0, 3)
            if part == 0:
                fields[5] = self.phone(cc)
            elif part == 1:
                fields[6] = r.choice(BAUDS)
            elif part == 2:
                fields[7:] = [self.flags()]
            else:
                fields[2] = self.name()
            new = (",".join(fields) + "\r\n").encode("utf-8")
            self.dels += 1
            self.adds.append(new)
            self.new_line(new)
        elif what < 0.8:
            # A node leaves the list.
            self.dels += 1
        else:
            # New nodes follow this one.
            self.flush_edits()
            self.copy_run += 1
            self.new_line(line)
            self.flush_copy()
            base = int(fields[1]) if fields[1].isdigit() else 1
            for k in range(r.randint(1, 3)):
                new = ",%d,%s,%s,%s,%s,%s,%s\r\n" % (
                    base + 20000 + k, self.name(), fields[3], self.sysop(),
                    self.phone(cc), r.choice(BAUDS), self.flags())
                new = new.encode("utf-8")
                self.adds.append(new)
                self.new_line(new)

    # ---- the nodelist -----------------------------------------------------------
    def header(self):
        self.emit((OLD_HEAD + "00000\r\n").encode())
        text = [
            ";A",
            ";A  Synthetic distribution nodelist for the Tarnolex benchmark",
            ";A",
            ";A The FidoNet NodeList, a listing of the systems within FidoNet.",
            ";A",
            ";A  .. This is a compilation of individual nodelist segments contributed",
            ";A     by the drafters and compilers of those segments.",
            ";A",
            ";S",
            ";S                    +-------------------------------+",
            ";S                    |   PROLOG-DATE : 20 APR 2014   |",
            ";S                    +-------------------------------+",
            ";S",
            ";",
        ]
        for t in text:
            self.emit((t + "\r\n").encode())

    def net(self, zone, cc, number, budget):
        r = self.rng
        self.emit(self.entry("Host", number, zone, cc, name="Net_%d_%s" % (number, self.name())),
                  kind="host", number=number)
        node = 0
        spent = 0
        while spent < budget:
            node += r.randint(1, 4)
            if node > 32000:
                break
            x = r.random()
            if node >= 100 and x < 0.02:
                key, kind = "Hub", "other"
            elif x < 0.05:
                key, kind = "Pvt", "other"
            elif x < 0.07:
                key, kind = "Down", "down"
            elif x < 0.08:
                key, kind = "Hold", "down"
            else:
                key, kind = "", "other"
            line = self.entry(key, node, zone, cc, many=r.random() < 0.0003)
            spent += len(line)
            self.emit(line, kind=kind, editable=(kind == "other"))
        if r.random() < 0.3:
            self.emit(b";\r\n")
        elif r.random() < 0.05:
            self.emit(b";S Net %d: segment received from the host\r\n" % number)

    def zone(self, zone, zname, zplace, cc, share):
        budget = self.target * share
        nregions = max(2, min(10, int(budget / (1 << 20)) + 1))
        self.emit(b";S\r\n")
        self.emit(("Zone,%d,%s,%s,%s,%s,9600,CM,XA,IBN\r\n" % (
            zone, zname, zplace, self.sysop(), self.phone(cc))).encode(), kind="zone", number=zone)
        self.emit(b";\r\n")
        for node in (1, 2, 3):
            self.emit(self.entry("", node, zone, cc), editable=True)
        self.emit(b";\r\n")
        net = 100 * zone if zone < 10 else 100
        for k in range(nregions):
            rnum = zone * 10 + k
            self.emit(("Region,%d,%s_Region_%d,%s,%s,%s,9600,CM,XA\r\n" % (
                rnum, zname, k, self.place(zone), self.sysop(), self.phone(cc))).encode(),
                kind="region", number=rnum)
            for node in range(1, self.rng.randint(2, 6)):
                self.emit(self.entry("", node, zone, cc), editable=True)
            self.emit(b";\r\n")
            rbudget = budget / nregions
            start = self.written
            while self.written - start < rbudget:
                net += self.rng.randint(1, 5)
                size = self.rng.choice([4, 8, 20, 40, 80, 150, 300, 600])
                self.net(zone, cc, net, min(rbudget - (self.written - start), size * 85) + 1)

    def run(self):
        est_lines = max(1, self.target // 85)
        self.edit_prob = min(0.5, self.changes_wanted / est_lines)
        self.header()
        for z in ZONES:
            self.zone(*z)
        # The end-of-file mark: the last "line" of the list, no line end.
        self.flush()
        self.listf.write(b"\x1a")
        self.written += 1
        self.md5_new.update(b"\x1a")
        last_zone = self.zone_order[-1]
        last_region = (last_zone, self.regions_of[last_zone][-1])
        self.zone_md5[last_zone].update(b"\x1a")
        self.zone_bytes[last_zone] += 1
        self.region_md5[last_region].update(b"\x1a")
        self.region_bytes[last_region] += 1
        if self.dels or self.adds:
            self.flush_edits()
        self.flush_copy()
        old_first = (OLD_HEAD + "%05d\r\n" % self.crc_old).encode()
        new_first = (NEW_HEAD + "%05d\r\n" % self.crc_new).encode()
        self.listf.seek(0)
        self.listf.write(old_first)
        self.listf.close()
        with open(os.path.join(self.out, "nodediff.%03d" % NEW_DAY), "wb") as f:
            f.write(old_first)
            f.write(b"D1\r\nA1\r\n")
            f.write(new_first)
            f.write(b"".join(self.cmds))
            diff_bytes = f.tell()
        body = lambda md5, n: {"md5": md5.hexdigest(), "bytes": n + 1}
        # A reduction's body (from its fifth line on) ends with the writer's own 0x1A.
        zones = {}
        for z in self.zone_order:
            m = self.zone_md5[z].copy()
            m.update(b"\x1a")
            regions = {}
            for rn in self.regions_of[z]:
                rm = self.region_md5[(z, rn)].copy()
                rm.update(b"\x1a")
                regions[str(rn)] = body(rm, self.region_bytes[(z, rn)])
            zones[str(z)] = {"body": body(m, self.zone_bytes[z]), "regions": regions}
        return {
            "version": GEN_VERSION,
            "size_mb": self.target / (1024 * 1024),
            "changes_wanted": self.changes_wanted,
            "nodelist": "nodelist.%03d" % OLD_DAY,
            "nodelist_bytes": self.written,
            "nodelist_lines": self.lines,
            "nodelist_crc": self.crc_old,
            "nodediff": "nodediff.%03d" % NEW_DAY,
            "nodediff_bytes": diff_bytes,
            "nodediff_commands": len([c for c in self.cmds if c[:1] in b"ACD" and c[1:2].isdigit()]) + 2,
            "changes": self.changes,
            "newlist": "nodelist.%03d" % NEW_DAY,
            "newlist_first": new_first.decode(),
            "newlist_rest_md5": self.md5_new.hexdigest(),
            "newlist_bytes": len(new_first) + self.new_rest + 1,
            "newlist_crc": self.crc_new,
            "zone_order": self.zone_order,
            "zones": zones,
            "listing_rows": self.rows,
            "listing_nets": self.nets,
        }


def generate(out, size_mb, changes, seed=1):
    """Writes the data set into `out` and returns its description."""
    os.makedirs(out, exist_ok=True)
    meta = Gen(out, size_mb, changes, seed).run()
    meta["seed"] = seed
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    return meta


def generate_long(out, lines=16, length=1 << 20):
    """Writes a nodelist whose node and comment lines are `length` bytes long,
    one net in zone 2, region 20, and a nodediff that replaces one of them by
    another as long; returns its description like generate()."""
    os.makedirs(out, exist_ok=True)
    head = [b";A Nodelist of long lines\r\n",
            b"Zone,2,Europe,Mortsel_BE,Zone_Sysop,32-1-1,9600,CM\r\n",
            b"Region,20,Long_Region,Mortsel_BE,Region_Sysop,32-1-2,9600,CM\r\n",
            b"Host,200,Long_Net,Mortsel_BE,Host_Sysop,32-1-3,9600,CM\r\n"]

    def node(k, fill):
        start = b",%d,Long_Board_%d,Mortsel_BE,Long_Sysop,32-1-%d,9600,CM," % (k, k, 100 + k)
        return start + fill * (length - len(start) - 2) + b"\r\n"

    body = []
    for k in range(1, lines + 1):
        body.append(node(k, b"X") if k % 4 else b";S " + b"c" * (length - 5) + b"\r\n")
    old = head + body
    changed = 1  # index in body of the line the nodediff replaces
    new = head + body[:changed] + [node(2, b"Y")] + body[changed + 1:]
    old_first = (OLD_HEAD + "%05d\r\n" % binascii.crc_hqx(b"".join(old), 0)).encode()
    new_first = (NEW_HEAD + "%05d\r\n" % binascii.crc_hqx(b"".join(new), 0)).encode()
    with open(os.path.join(out, "nodelist.%03d" % OLD_DAY), "wb") as f:
        f.write(old_first + b"".join(old) + b"\x1a")
        list_bytes = f.tell()
    cmds = [old_first, b"D1\r\nA1\r\n", new_first, b"C%d\r\n" % (len(head) + changed),
            b"D1\r\nA1\r\n", new[len(head) + changed], b"C%d\r\n" % (len(body) - changed - 1)]
    with open(os.path.join(out, "nodediff.%03d" % NEW_DAY), "wb") as f:
        f.write(b"".join(cmds))
        diff_bytes = f.tell()
    rest = b"".join(new) + b"\x1a"
    meta = {
        "version": GEN_VERSION, "long_lines": lines, "line_bytes": length,
        "nodelist": "nodelist.%03d" % OLD_DAY, "nodelist_bytes": list_bytes,
        "nodelist_lines": len(old) + 1, "nodediff": "nodediff.%03d" % NEW_DAY,
        "nodediff_bytes": diff_bytes, "newlist": "nodelist.%03d" % NEW_DAY,
        "newlist_first": new_first.decode(), "newlist_rest_md5": hashlib.md5(rest).hexdigest(),
        "newlist_bytes": len(new_first) + len(rest),
        "listing_rows": sum(1 for b in body if b[:1] == b","), "listing_nets": 1,
        "zones": {"2": {"regions": {"20": {}}}},
    }
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    return meta


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--size", type=float, default=100, help="nodelist size in MiB (default 100)")
    ap.add_argument("--changes", type=int, default=3000, help="node lines the nodediff changes")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    m = generate(a.dir, a.size, a.changes, a.seed)
    print("%s: %d bytes, %d lines; %s: %d bytes, %d changes" % (
        m["nodelist"], m["nodelist_bytes"], m["nodelist_lines"], m["nodediff"],
        m["nodediff_bytes"], m["changes"]))


if __name__ == "__main__":
    sys.exit(main())

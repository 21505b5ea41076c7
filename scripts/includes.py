#!/usr/bin/env python3
"""Checks that each source file includes the project headers that declare
what it uses, and none whose names it does not use.

The names of a header are those it declares at namespace level (functions,
types, variables, constants, aliases). A file uses a name when the name
appears in its code (comments and string literals left out) other than as a
member (after '.' or '->') or as a name the file declares itself. A name
that several headers declare is satisfied by any of them. A file's own
header (x.h for x.cpp) always counts as used.

It also checks that no include cycle joins the modules of src/ (a module
being x.h with x.cpp).

    includes.py [--fix | --graph] [FILE...]   (default: src/, tests/, fuzz/)

--fix rewrites the project includes of each file to the ones it needs, in
name order (those inside #if blocks stay as they are); --graph prints the
modules of src/ and what each includes, for dot(1).
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIRS = ["src", "tests", "fuzz", "bench"]

# Words after which a name is not being declared.
NOTTYPES = {"return", "case", "throw", "else", "new", "delete", "sizeof", "goto", "do", "using", "namespace"}

KEYWORDS = {
    "return", "case", "throw", "else", "new", "delete", "sizeof", "goto", "using",
    "namespace", "typename", "class", "struct", "enum", "const", "constexpr",
    "static", "inline", "extern", "public", "private", "protected", "do",
}


def strip(text):
    """The code of a file without comments, string and character literals."""
    out = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    pat = re.compile(r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
    return pat.sub(lambda m: " " if m.group(0)[0] == "/" else '""', out)


DECLS = [
    re.compile(r"^extern\s[^(;]*\(\s*\*\s*(\w+)\s*\)"),
    re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum class|enum)\s+(\w+)\s*(?:\{|:(?!:)|final)"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^(?:extern|constexpr|inline constexpr|inline const)\s[^;(=]*?\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=[^;]*)?;"),
    re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:\[\[\w+\]\]\s*)?(?:inline\s+|static\s+|extern\s+)*"
               r"[\w:<>,*&\s]+?[\s*&](\w+)\s*\("),
]


def declared(path):
    """The names a header declares at namespace level."""
    names = set()
    text = strip(open(path, encoding="utf-8").read())
    # macros, but include guards and fallbacks (#ifndef X / #define X)
    for m in re.finditer(r"^(#ifndef\s+(\w+)\s*\n)?#define\s+(\w+)", text, re.M):
        if m.group(2) != m.group(3):
            names.add(m.group(3))
    # namespaces inside the header's own (textbytes:: in textline.h)
    spaces = re.findall(r"^namespace\s+([\w:]+)\s*\{", text, re.M)
    names.update(n.split("::")[-1] for n in spaces[1:] if n != spaces[0])
    for line in text.split("\n"):
        if not line or line[0].isspace() or line.startswith("#"):
            continue
        for d in DECLS:
            m = d.match(line)
            if m and m.group(1) not in KEYWORDS:
                names.add(m.group(1))
                if line.startswith("extern") and "(" not in line:
                    # extern const int a, b;
                    names.update(re.findall(r",\s*(\w+)", line.split("=")[0]))
                break
    return names


LOCAL = re.compile(r"(?:\w|>|\*|&)\s*[*&]*\s+[*&]*(\w+)\s*(?:[=;,)\[{(]|:(?!:))")
LISTED = re.compile(r",\s*(\w+)\s*[;{=]")


def locals_of(code):
    """Names the file declares itself (variables, parameters, members)."""
    names = set(re.findall(r"\b(?:class|struct)\s+(\w+)\s*[;{]", code))
    # member functions, declared in their class or defined as class::name
    for m in re.finditer(r"^[ \t]+((?:\w[\w:<>*&]*[ \t]+)+)[*&]*(\w+)\s*\(", code, re.M):
        if not set(m.group(1).split()) & NOTTYPES:
            names.add(m.group(2))
    names.update(re.findall(r"^[\w:<>*&\s]*?\b\w+::~?(\w+)\s*\(", code, re.M))
    for m in LOCAL.finditer(code):
        gap = re.search(r"[\s*&]*$", code[: m.start(1)]).group(0)
        if "&&" in gap or re.search(r"\s[*&]+\s", gap):
            continue  # an operator, not a declarator
        before = code[: m.start(1)].rstrip()
        word = re.search(r"(\w+)\W*$", before)
        if word and word.group(1) in NOTTYPES:
            continue
        names.add(m.group(1))
    names.update(LISTED.findall(code))
    for body in re.findall(r"\benum\b[^{;]*\{([^}]*)\}", code):
        names.update(re.findall(r"(?:^|,)\s*(\w+)", body))
    return names


def members(path):
    """The members (functions and data) that each class of a header declares."""
    code = strip(open(path, encoding="utf-8").read())
    found, cls = {}, None
    for line in code.split("\n"):
        top = re.match(r"^(?:struct|class)\s+(\w+)", line)
        if top:
            cls = top.group(1)
            continue
        if cls is None or not line[:1].isspace():
            continue
        while re.search(r"<[^<>]*>", line):
            line = re.sub(r"<[^<>]*>", "", line)  # template arguments
        if set(line.split()) & NOTTYPES:
            continue
        names = found.setdefault(cls, set())
        m = re.match(r"^[ \t]+[\w:\s*&]+?[\s*&](\w+)\s*(?:=[^;(]*|\{[^;]*\})?[,;]", line)
        if m:
            names.add(m.group(1))
            names.update(re.findall(r",\s*(\w+)\s*(?:=[^,;]*)?(?=[,;])", line))
        m = re.match(r"^[ \t]+(?:\w[\w:*&]*[ \t]+)+[*&]*(\w+)\s*\(", line)
        if m and m.group(1) != cls:  # a constructor names its class
            names.add(m.group(1))
    return found


def uses(code, spaces):
    """The identifiers of a file's code, but members: each with the namespace
    that qualifies it ("" when none does)."""
    found = {}
    for m in re.finditer(r"\b[A-Za-z_]\w*\b", code):
        before = code[max(0, m.start() - 2): m.start()]
        if before.endswith(".") or before.endswith("->"):
            continue
        space = ""
        if before.endswith("::"):
            q = re.search(r"(\w+)::$", code[max(0, m.start() - 64): m.start()])
            if q is None or q.group(1) not in spaces:
                continue  # std::, a class's member, or the global name
            space = q.group(1)
        found.setdefault(m.group(0), set()).add(space)
    return found


def headers():
    """Every project header by its include name: its directory, namespace and
    names. The headers of src/ serve every directory, the others their own."""
    table = {}
    for d in DIRS:
        full = os.path.join(TOP, d)
        if not os.path.isdir(full):
            continue
        for f in sorted(os.listdir(full)):
            if f.endswith(".h"):
                path = os.path.join(full, f)
                ns = re.search(r"^namespace\s+([\w:]+)\s*\{", open(path, encoding="utf-8").read(), re.M)
                table[f] = (d, ns.group(1).split("::")[-1] if ns else "", declared(path))
    return table


INCLUDE = re.compile(r'^#include "([^"]+)"[^\n]*\n', re.M)


def rewrite(text, table, keep, own):
    """The text with its project includes replaced by `keep`, in order; a
    header kept apart above them (the file's own) stays there, and the
    includes inside #if blocks stay where they are."""
    lines = text.splitlines(True)
    guard = re.search(r"^#ifndef\s+(\w+)\s*\n#define\s+\1\b", text, re.M)
    depth, plain = (-1 if guard else 0), []  # the include guard is no #if block
    for i, line in enumerate(lines):
        if re.match(r"#\s*if", line):
            depth += 1
        elif re.match(r"#\s*endif", line):
            depth -= 1
        m = INCLUDE.match(line)
        if m and depth == 0 and m.group(1) in table:
            plain.append(i)
    cond = {INCLUDE.match(l).group(1) for l in lines if INCLUDE.match(l)}
    cond -= {INCLUDE.match(lines[i]).group(1) for i in plain}
    keep = [h for h in keep if h not in cond]
    at = plain[0] if plain else next((i for i, l in enumerate(lines) if l.startswith("#include")), 0)
    first = INCLUDE.match(lines[plain[0]]).group(1) if plain else None
    if first in keep and lines[plain[0] + 1:plain[0] + 2] == ["\n"]:
        keep = [h for h in keep if h != first]
        plain = plain[1:]
        at += 2
    out = [l for i, l in enumerate(lines[:at]) if i not in plain]
    out += ['#include "%s"\n' % h for h in keep]
    out += [l for i, l in enumerate(lines[at:], at) if i not in plain]
    return re.sub(r"\n\n\n+(#include|namespace)", r"\n\n\1", "".join(out))


def check(path, table, fix):
    """The problems of one file; with fix, the file rewritten."""
    text = open(path, encoding="utf-8").read()
    code = strip(text)
    base = os.path.basename(path)
    here = os.path.basename(os.path.dirname(path))
    own = os.path.splitext(base)[0] + ".h"
    mine = declared(path)
    ownnested = set()
    if own in table and not base.endswith(".h"):
        mine |= table[own][2]
        # the types its own header declares inside its classes (linescan's probe)
        ownnested = locals_of(strip(open(os.path.join(TOP, table[own][0], own), encoding="utf-8").read()))
    spaces = {t[1] for t in table.values() if t[1]}
    skip = locals_of(code) | mine | ownnested
    for m in INCLUDE.finditer(text):
        if m.group(1) in table:
            # inside the member functions of its classes that this file defines
            for cls, names in members(os.path.join(TOP, table[m.group(1)][0], m.group(1))).items():
                if re.search(r"\b%s::" % cls, code):
                    skip |= names
    byname = {}
    for n, quals in uses(code, spaces).items():
        for h, (d, ns, names) in table.items():
            if h == base or h == own or d not in ("src", here) or n not in names:
                continue
            if "" in quals and n in skip:
                quals = quals - {""}
            if any(q in ("", ns) for q in quals):
                byname.setdefault(n, set()).add(h)
    included = [m.group(1) for m in INCLUDE.finditer(text) if m.group(1) in table]
    if own in table and own != base:
        byname["its own declarations"] = {own}  # a name no code has
    wanted = {h for hs in byname.values() for h in hs}
    unused = [h for h in included if h not in wanted]
    missing = {}
    for n, hs in sorted(byname.items()):
        if not hs & set(included):
            missing.setdefault(sorted(hs)[0], []).append(n)
    need = set(missing)
    problems = []
    rel = os.path.relpath(path, TOP)
    for h, names in sorted(missing.items()):
        if names == ["its own declarations"]:
            problems.append('%s: does not include its own header "%s"' % (rel, h))
        else:
            problems.append('%s: uses %s but does not include "%s"' % (rel, ", ".join(names[:4]), h))
    for h in unused:
        problems.append('%s: includes "%s" but uses none of its names' % (rel, h))
    if fix and problems:
        keep = sorted(set(h for h in included if h not in unused) | need)
        text = rewrite(text, table, keep, own)
        open(path, "w", encoding="utf-8").write(text)
    return problems


def graph(files, table):
    """The modules (x.h with x.cpp, and ximpl.h, its private header) and the
    modules each one's files include."""
    edges = {}
    for f in files:
        mod = re.sub(r"impl$", "", os.path.splitext(os.path.basename(f))[0])  # x's private xx.h
        text = open(f, encoding="utf-8").read()
        for m in INCLUDE.finditer(text):
            h = m.group(1)
            to = re.sub(r"impl$", "", os.path.splitext(h)[0])
            if h in table and to != mod:
                edges.setdefault(mod, set()).add(to)
    return edges


def cycles(edges):
    """The include cycles among modules, each as the path that closes it."""
    found, state = [], {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                found.append(path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt])
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    return found


def main(argv):
    fix = "--fix" in argv
    files = [a for a in argv if not a.startswith("--")]
    if not files:
        for d in DIRS:
            full = os.path.join(TOP, d)
            if os.path.isdir(full):
                files += [os.path.join(full, f) for f in sorted(os.listdir(full))
                          if f.endswith((".cpp", ".h"))]
    table = headers()
    problems = []
    for f in files:
        problems += check(f, table, fix)
    edges = graph([f for f in files if "/src/" in f or f.startswith("src/")], table)
    for c in cycles(edges):
        problems.append("include cycle: " + " -> ".join(c))
    if "--graph" in argv:
        print("digraph house {")
        for a in sorted(edges):
            for b in sorted(edges[a]):
                print('  "%s" -> "%s";' % (a, b))
        print("}")
        return 0
    for p in problems:
        print(p)
    return 1 if problems and not fix else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

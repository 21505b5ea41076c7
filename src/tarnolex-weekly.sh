#!/bin/sh
# tarnolex-weekly: the sysop's weekly nodelist run around tarnolex, for cron.
#
# Each run, one at a time (an flock on tarnolex-weekly.lock in the working
# directory): unpacks the week's nodediffs from the inbound (archives are
# recognised by their signature and never changed), runs tarnolex -diff,
# applies by content what the automatic form cannot find (the first nodediff
# of a year), reports every newer nodediff that fits no nodelist, verifies the
# current nodelist, reduces and lists it, and retires the older generations to
# old/. The current nodelist is the newest by the date on its first line.
#
# Tarnolex's output and the runner's own lines go to standard output, the
# problems to standard error. Exit status: 0 all is well; 1 usage, no program
# or no configuration; 2 the update failed; 3 bad CRC; 4 a reduction or listing
# failed; 5 no nodelist; 6 already running; 7 an archive could not be
# unpacked; 8 a nodediff matches no nodelist (8 over 7).

LC_ALL=C
export LC_ALL

me=tarnolex-weekly
installed='@BINDIR@/tarnolex'
lockname=tarnolex-weekly.lock
tab=$(printf '\t')
cr=$(printf '\r')
tmp=
stage=
# A first line is read within this many bytes, never as a whole line of unknown length.
headmax=4096
# The most a nodediff from the inbound may hold, packed or not: 64 MiB (a real one holds
# some 40 KB); a larger member is refused before it is extracted, and none is written past it.
limit=67108864

# ---- messages ------------------------------------------------------------------

# A line of the runner's report on standard output.
say() {
    printf '%s: %s\n' "$me" "$*"
}

# A problem on standard error.
warn() {
    printf '%s: %s\n' "$me" "$*" >&2
}

# Reports a problem and ends the run with its status.
fail() {
    code=$1
    shift
    warn "$@"
    exit "$code"
}

# The usage text.
usage() {
    cat <<EOF
usage: $me [-d DIR] [-i INBOUND] [-z ZONE]... [-r ZONE:REGION]... [-l] [-a] [-k N]
  -d DIR            repertoire de travail, celui de tarnolex.cfg (defaut : le courant)
  -i INBOUND        repertoire d'arrivee des nodediffs (defaut : diffpath)
  -z ZONE           nodelist reduite de cette zone (repetable)
  -r ZONE:REGION    nodelist reduite de cette region (repetable)
  -l                liste ASCII de la nodelist courante
  -a                liste ANSI de la nodelist courante
  -k N              generations gardees dans old/ (defaut 4)
  -h                ce texte
La variable TARNOLEX nomme le programme tarnolex a lancer.
EOF
}

# A usage error: the message and the usage text on standard error, status 1.
badusage() {
    warn "$1"
    usage >&2
    exit 1
}

# ---- numbers and names ---------------------------------------------------------

# A decimal number of digits only, without its leading zeros; empty if not one.
number() {
    case $1 in
        '' | *[!0-9]*) return ;;
    esac
    n=$1
    while :; do
        case $n in
            0?*) n=${n#0} ;;
            *) break ;;
        esac
    done
    printf '%s\n' "$n"
}

# A relative path that starts with '-' behind "./", so that no command takes it
# for an option.
safe() {
    case $1 in
        -*) printf './%s\n' "$1" ;;
        *) printf '%s\n' "$1" ;;
    esac
}

# A path made absolute against the directory the runner was started in.
absolute() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$start" "$1" ;;
    esac
}

# The names of the regular files of a directory given as a path prefix ("" is the
# current directory, otherwise it ends with '/'), in byte order.
entries() {
    for f in "$1"*; do
        if [ -f "$f" ]; then
            printf '%s\n' "${f##*/}"
        fi
    done
}

# The entry of a directory (a prefix) named NAME regardless of letter case: the
# exact name when it is there, else the first match in byte order.
findci() {
    if [ -f "$1$2" ]; then
        printf '%s\n' "$2"
        return
    fi
    entries "$1" | want=$2 awk 'tolower($0) == tolower(ENVIRON["want"]) { print; exit }'
}

# ---- configuration -------------------------------------------------------------

# The configuration file as Tarnolex finds it: the exact name, else the first
# name in byte order that matches it regardless of letter case.
cfgfile() {
    if [ -e tarnolex.cfg ]; then
        echo tarnolex.cfg
        return
    fi
    for f in [Tt][Aa][Rr][Nn][Oo][Ll][Ee][Xx].[Cc][Ff][Gg]; do
        if [ -e "$f" ]; then
            echo "$f"
            return
        fi
    done
}

# Prints nodepath, nodename, diffpath and diffname, one a line, read as Tarnolex
# reads them: blank-separated tokens, keywords in any letter case, each value
# taken verbatim and never read as a keyword, the last one wins.
cfgvalues() {
    awk '
        { for (i = 1; i <= NF; i++) if ($i != "") tok[++n] = $i }
        END {
            for (i = 1; i <= n; i++) {
                k = tolower(tok[i])
                if (k ~ /^(zippack|diffpath|diffname|nodepath|nodename|tolistname)$/ && i < n) {
                    v[k] = tok[i + 1]
                    i++
                }
            }
            printf "%s\n%s\n%s\n%s\n", v["nodepath"], v["nodename"], v["diffpath"], v["diffname"]
        }' FS='[[:space:]]+' "$1"
}

# Reads the settings into nodepath, nodename, diffpath and diffname.
readcfg() {
    cfg=$(cfgfile)
    [ -n "$cfg" ] || fail 1 "pas de tarnolex.cfg dans $(pwd)"
    if [ ! -f "$cfg" ] || [ ! -r "$cfg" ]; then
        fail 1 "tarnolex.cfg illisible: $(pwd)/$cfg"
    fi
    values=$(cfgvalues "$cfg")
    { read -r nodepath; read -r nodename; read -r diffpath; read -r diffname; } <<EOF
$values
EOF
    for p in "$nodepath" "$diffpath"; do
        case $p in
            '' | */) ;;
            *) fail 1 "tarnolex.cfg: le repertoire doit se terminer par /: $p" ;;
        esac
    done
    [ -n "$nodename" ] || fail 1 "tarnolex.cfg: nodename manque"
    [ -n "$diffname" ] || fail 1 "tarnolex.cfg: diffname manque"
    nodepath=$(safe "$nodepath")
    diffpath=$(safe "$diffpath")
}

# Whether two directories (prefixes) are the same one.
samedir() {
    a=$(cd "./$1" 2>/dev/null && pwd -P) || return 1
    b=$(cd "./$2" 2>/dev/null && pwd -P) || return 1
    [ "$a" = "$b" ]
}

# ---- nodelists and nodediffs, read by awk -------------------------------------

# numday: the day number of NAME.NNN whose base is BASE (the base in lower case
# against BASE as given, or both folded when FOLD), else 0.
# hkey: the ordering key of a nodelist header: yyyymmdd of its date, else its
# day number, else the fallback.
# hday: the day number a header states, else 0.
# rest: a line after its first k tab-separated fields.
# network: the network a nodelist header names, as the reducer reads it (the
# text between ";A " and the word "Nodelist", blanks trimmed), or "\n" when it
# names none.
# shellcheck disable=SC2016
awklib='
function numday(n, base, fold,   d, b, r) {
    d = index(n, ".")
    if (d == 0) return 0
    b = tolower(substr(n, 1, d - 1))
    r = substr(n, d + 1)
    if (fold) base = tolower(base)
    if (b != base || r !~ /^[0-9]+$/) return 0
    return r + 0
}
function hkey(l, fb,   s, mo, d) {
    if (match(l, /(January|February|March|April|May|June|July|August|September|October|November|December) +[0-9]+, *[0-9][0-9][0-9][0-9]/)) {
        s = substr(l, RSTART, RLENGTH)
        mo = (index("JanFebMarAprMayJunJulAugSepOctNovDec", substr(s, 1, 3)) + 2) / 3
        sub(/^[A-Za-z]+ +/, "", s)
        d = s + 0
        sub(/^[0-9]+, */, "", s)
        return (s + 0) * 10000 + mo * 100 + d
    }
    if ((s = hday(l)) > 0) return s
    return fb + 0
}
function hday(l,   s) {
    if (!match(l, /Day number +[0-9]+/)) return 0
    s = substr(l, RSTART, RLENGTH)
    sub(/^Day number +/, "", s)
    return s + 0
}
function rest(l, k,   i) {
    while (k-- > 0) {
        i = index(l, "\t")
        l = substr(l, i + 1)
    }
    return l
}
function network(l,   w, a, n) {
    if (substr(l, 1, 3) != ";A ") return "\n"
    for (w = 4; (a = index(substr(l, w), "Nodelist")) > 0; w += a) {
        n = substr(l, w + a - 1 + 8, 1)
        if (substr(l, w + a - 2, 1) ~ /[ \t]/ && n !~ /[A-Za-z0-9_]/) break
    }
    if (a == 0 || index(substr(l, w + a - 1 + 8), ":") == 0) return "\n"
    n = substr(l, 4, w + a - 5)
    sub(/^[ \t]+/, "", n)
    sub(/[ \t]+$/, "", n)
    return n
}
'

# The first line of a file read within its first $headmax bytes, without its
# line feed; nothing when no line ends there.
firstline() {
    head -c "$headmax" -- "$1" 2>/dev/null |
        awk -v max="$headmax" 'NR == 1 { if (length($0) < max) print; exit }'
}

# The nodelists of nodename in a directory (a prefix), oldest first, one a line:
# key, day number, name and first line, separated by tabs.
lists() {
    entries "$1" | base=$nodename awk "$awklib"'
        { d = numday($0, ENVIRON["base"], 0); if (d > 0) print d "\t" $0 }' |
        while IFS=$tab read -r d n; do
            if [ -r "$1$n" ]; then
                printf '%s\t%s\t%s\n' "$d" "$n" "$(firstline "$1$n")"
            fi
        done | awk -F "$tab" "$awklib"'
            { l = rest($0, 2); printf "%d\t%d\t%s\t%s\n", hkey(l, $1), $1, $2, l }' |
        sort -t "$tab" -k1,1n -k2,2n
}

# One file as a nodediff, read within its first 64 KiB (its first line a
# nodelist header, its first A block adding one): the key (fallback $2) and day
# number of the header it adds and the first line it expects; nothing when it is
# no nodediff.
probe() {
    head -c 65536 -- "$1" 2>/dev/null | awk -v fb="${2:-0}" -v max="$headmax" "$awklib"'
        NR == 1 { if ($0 !~ /^;A/ || length($0) >= max) exit; old = $0; next }
        !a {
            sub(/\r$/, "")
            if ($0 ~ /^[CD] *[0-9]+$/) next
            if ($0 !~ /^A *[0-9]+$/) exit
            a = 1
            next
        }
        { if ($0 ~ /^;A/ && length($0) < max) printf "%d\t%d\t%s\n", hkey($0, fb), hday($0), old; exit }'
}

# The nodediffs of diffname in a directory (a prefix), oldest first: the key of
# the header each adds, its day number, its name and the first line it expects.
diffs() {
    entries "$1" | base=$diffname awk "$awklib"'
        { d = numday($0, ENVIRON["base"], 1); if (d > 0) print d "\t" $0 }' |
        while IFS=$tab read -r d n; do
            info=$(probe "$1$n" "$d")
            if [ -n "$info" ]; then
                printf '%s\t%s\t%s\t%s\n' "${info%%"$tab"*}" "$d" "$n" "${info#*"$tab"*"$tab"}"
            fi
        done | sort -t "$tab" -k1,1n -k2,2n
}

# Sets curname, curpath, curday, curkey, curline and curnet (the network its
# first line names; netknown 0 when it names none) from the current nodelist,
# the newest of nodepath by the date on its first line; false when there is none.
current() {
    lists "$nodepath" >"$tmp/lists"
    last=$(tail -n 1 "$tmp/lists")
    [ -n "$last" ] || return 1
    IFS=$tab read -r curkey curday curname curline <<EOF
$last
EOF
    curpath=$(safe "$nodepath$curname")
    curnet=$(printf '%s\n' "$curline" | awk "$awklib"'{ n = network($0); print n == "\n" ? "-" : "+" n }')
    case $curnet in
        +*) curnet=${curnet#+} netknown=1 ;;
        *) curnet='' netknown=0 ;;
    esac
}

# A first line as it is shown: without its line end.
shown() {
    printf '%s\n' "${1%"$cr"}"
}

# ---- tarnolex --------------------------------------------------------------------

# Runs tarnolex with these arguments: its output in $tmp/out, its status in $st.
# The lock descriptor is not handed down, so it dies with the runner.
tl() {
    "$prog" "$@" >"$tmp/out" 2>&1 9>&-
    st=$?
}

# Shows the output of the step that failed on standard error, then fails.
tlfailed() {
    cat "$tmp/out" >&2
    fail "$1" "$2"
}

# ---- step 2: unpack --------------------------------------------------------------

# The kind of an archive by its first bytes: zip, arc, arj, lha, rar, 7z, or empty.
signature() {
    sig=$(od -An -tx1 -N8 -- "$1" 2>/dev/null | tr -d ' \n')
    case $sig in
        504b0304* | 504b0506* | 504b0708*) echo zip ;;
        1a0[1-9]* | 1a0[ab]*) echo arc ;;
        60ea*) echo arj ;;
        ????2d6c68??2d* | ????2d6c7a??2d*) echo lha ;;
        526172211a07*) echo rar ;;
        377abcaf271c*) echo 7z ;;
    esac
}

# Whether a program can be found in PATH.
have() {
    command -v "$1" >/dev/null 2>&1
}

# wanted: whether a member's name (its directory aside) is diffname.NNN, in any
# letter case.
# shellcheck disable=SC2016
pickfn='
function wanted(n,   d) {
    sub(/.*\//, "", n)
    d = index(n, ".")
    return d && tolower(substr(n, 1, d - 1)) == tolower(ENVIRON["base"]) && substr(n, d + 1) ~ /^[0-9][0-9][0-9]$/
}
'

# The member diffname.NNN in lsar's JSON listing (one key a line, an entry's keys
# indented by six blanks): its index, whether the size it states is over the
# limit, that size and its name, one a line.
# shellcheck disable=SC2016
lsarpick='
function unjson(s,   o, i, c, h, v) {
    o = ""
    while ((i = index(s, "\\")) > 0) {
        o = o substr(s, 1, i - 1)
        c = substr(s, i + 1, 1)
        s = substr(s, i + 2)
        if (c == "u") {
            v = 0
            for (h = 1; h <= 4; h++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, h, 1))) - 1
            s = substr(s, 5)
            c = v >= 32 && v < 127 ? sprintf("%c", v) : "?"
        } else if (c ~ /[bfnrt]/) {
            c = "?"
        }
        o = o c
    }
    return o s
}
$0 == "    {" { name = ""; size = ""; idx = ""; next }
/^      "XADFileName": "/ { name = $0; sub(/^      "XADFileName": "/, "", name); sub(/",?$/, "", name); name = unjson(name); next }
/^      "XADFileSize": / { size = $2 + 0; next }
/^      "XADIndex": / { idx = $2 + 0; next }
/^    },?$/ {
    if (idx != "" && wanted(name)) {
        print idx
        print (size != "" && size > limit) ? 1 : 0
        printf "%.0f\n", size
        print name
        exit
    }
}
'

# Runs an unpacker with nothing on its standard input and its files limited to
# the size a nodediff may have: a write past it fails (the signal it would
# raise is ignored), and so does the unpacker.
capped() {
    (
        trap '' XFSZ
        ulimit -f "$blocks" 2>/dev/null
        "$@"
    ) </dev/null 9>&-
}

# Extracts the member found in lsar's listing by unar; status as extract's.
byunar() {
    lsar -j "$w/archive" >"$w/list" 2>"$w/err" </dev/null 9>&- || return 1
    found=$(base=$diffname awk -v limit="$limit" "$pickfn$lsarpick" "$w/list")
    [ -n "$found" ] || return 3
    { read -r index; read -r over; read -r size; IFS= read -r member; } <<EOT
$found
EOT
    [ "$over" = 0 ] || return 4
    capped unar -q -nr -D -o "$w/out" -i "$w/archive" "$index" >"$w/err" 2>&1 || return 1
}

# Extracts the member of a ZIP by Info-ZIP unzip; status as extract's.
byunzip() {
    unzip -Z1 "$w/archive" >"$w/list" 2>"$w/err" </dev/null 9>&- || return 1
    member=$(base=$diffname awk "$pickfn"'wanted($0) { print; exit }' "$w/list")
    [ -n "$member" ] || return 3
    # the name as a pattern of its own: wildcards escaped, a leading '-' no option
    pattern=$(printf '%s\n' "$member" | sed 's/[][*?\\]/\\&/g; s/^-/[-]/')
    unzip -Zl "$w/archive" "$pattern" >"$w/list" 2>"$w/err" </dev/null 9>&- || return 1
    size=$(awk '$4 ~ /^[0-9]+$/ { print $4; exit }' "$w/list")
    if [ -n "$size" ] && awk -v s="$size" -v limit="$limit" 'BEGIN { exit !(s + 0 > limit) }'; then
        return 4
    fi
    capped unzip -qq -o -j -d "$w/out" "$w/archive" "$pattern" >"$w/err" 2>&1 || return 1
}

# Extracts the member diffname.NNN of an archive into $stage/x/out, through a
# copy under a neutral name (unar takes names like .z32 for parts of one ZIP).
# Sets member, memberfile and size; status 0 done, 1 damaged, 2 no unpacker,
# 3 no member, 4 a member over the limit (by the size the archive states, or
# found so while it was written: size is then empty).
extract() {
    w=$stage/x
    rm -rf -- "$w" && mkdir -p -- "$w/out" && : >"$w/err" && cp -- "$1" "$w/archive" 2>"$w/err" || return 1
    size=
    if have unar && have lsar; then
        byunar
    elif [ "$2" = zip ] && have unzip; then
        byunzip
    else
        return 2
    fi
    got=$?
    if [ "$got" -eq 1 ] && [ -n "$(find "$w/out" -type f -size +$((limit - 1))c)" ]; then
        size=
        return 4
    fi
    [ "$got" -eq 0 ] || return "$got"
    memberfile=$(find "$w/out" -type f | head -n 1)
    [ -n "$memberfile" ] || return 1
}

# Brings one nodediff into diffpath as diffname.NNN when it is newer than the
# current nodelist and not there yet: $1 the file, $2 NNN, $3 where it came from.
bringin() {
    info=$(probe "$1")
    if [ -z "$info" ]; then
        say "pas une nodediff, ignoree: $3"
        return
    fi
    IFS=$tab read -r addkey _ expects <<EOF
$info
EOF
    [ "$addkey" -gt "$curkey" ] || return 0
    name=$(findci "$diffpath" "$diffname.$2")
    [ -n "$name" ] || name=$diffname.$2
    if cmp -s -- "$1" "$diffpath$name"; then
        return
    fi
    oldname=$(findci "${diffpath}old/" "$name")
    if [ -n "$oldname" ] && cmp -s -- "$1" "${diffpath}old/$oldname"; then
        return
    fi
    # (old/ may hold last year's list of that name: only nodepath counts)
    result=$(findci "$nodepath" "$nodename.$2")
    if [ -n "$result" ]; then
        warn "nodediff differente de celle deja appliquee: $3 ($nodename.$2 existe deja)"
        warn "elle attend: $(shown "$expects")"
        unmatched=1
        return
    fi
    verb=extrait
    [ "$4" = copy ] && verb=copie
    [ -f "$diffpath$name" ] && verb=remplace
    mv -f -- "$1" "$diffpath$name" || fail 1 "impossible d'ecrire dans ${diffpath:-.}: $diffpath$name"
    say "$verb: $3 -> $diffpath$name"
}

# Whether a file of the inbound is larger than a nodediff may be, packed or
# not; says so.
toobig() {
    bytes=$(wc -c <"$1" 2>/dev/null) || return 1
    [ "$bytes" -gt "$limit" ] || return 1
    warn "trop gros pour une nodediff: $1"
    warn "  $bytes octets ; une nodediff en a au plus $limit"
}

# Unpacks or copies one file of the inbound: $1 its name, $2 L (diffname, a
# letter and two digits) or D (diffname.NNN).
arrival() {
    src=$inbound$1
    if toobig "$src"; then
        unpackfail=1
        return
    fi
    kind=$(signature "$src")
    if [ "$2" = D ] || { [ -z "$kind" ] && [ -n "$(probe "$src")" ]; }; then
        day=${1##*.}
        if [ "$2" = L ]; then
            day=$(probe "$src" | cut -f 2)
            day=$(printf '%03d' "$day")
            if [ "$day" = 000 ]; then
                warn "numero de jour absent de l'en-tete ajoute: $src"
                unpackfail=1
                return
            fi
        fi
        if ! cp -- "$src" "$stage/copy"; then
            fail 1 "impossible de copier $src dans $stage"
        fi
        bringin "$stage/copy" "$day" "$src" copy
        return
    fi
    extract "$src" "$kind"
    case $? in
        0)
            day=${member##*.}
            bringin "$memberfile" "$day" "$src ($member)" extract
            ;;
        1)
            warn "archive illisible: $src"
            sed "s/^[[:space:]]*/$me:   /" "$stage/x/err" >&2
            unpackfail=1
            ;;
        2)
            warn "pas de programme pour extraire: $src (${kind:-format inconnu}): installez unar"
            unpackfail=1
            ;;
        3)
            say "pas de $diffname.NNN dans l'archive: $src"
            ;;
        4)
            warn "archive illisible: $src"
            if [ -n "$size" ]; then
                warn "  $member : $size octets annonces ; une nodediff en a au plus $limit"
            else
                warn "  $member : extraction arretee a $limit octets ; une nodediff en a au plus $limit"
            fi
            unpackfail=1
            ;;
    esac
}

# Step 2: brings the week's nodediffs from the inbound into diffpath.
unpack() {
    if [ ! -d "${inbound:-.}" ]; then
        # diffpath that is not there yet has brought nothing; a named inbound must be there
        [ -z "$named" ] || fail 1 "repertoire d'arrivee introuvable: $inbound"
        return
    fi
    plain=1
    samedir "$inbound" "$diffpath" && plain=0
    entries "$inbound" | base=$diffname awk -v plain="$plain" '
        {
            d = index($0, ".")
            if (d == 0 || tolower(substr($0, 1, d - 1)) != tolower(ENVIRON["base"])) next
            r = substr($0, d + 1)
            if (r ~ /^[A-Za-z][0-9][0-9]$/) print "L\t" $0
            else if (plain && r ~ /^[0-9][0-9][0-9]$/) print "D\t" $0
        }' >"$tmp/inbound"
    [ -s "$tmp/inbound" ] || return 0
    mkdir -p -- "${diffpath:-.}" "$stage" || fail 1 "impossible de creer $stage"
    while IFS=$tab read -r form file; do
        arrival "$file" "$form"
    done <"$tmp/inbound"
    rm -rf "$stage"
}

# ---- steps 3 to 5: update ------------------------------------------------------

# The first line in a catalogue of lists or diffs of the entry of this name.
lineof() {
    n=$2 awk -F "$tab" "$awklib"'$3 == ENVIRON["n"] { print rest($0, 3); exit }' "$1"
}

# The nodediffs on which the automatic update would stop, as "nodediff<TAB>nodelist":
# nodediff n+7 beside nodelist n without nodelist n+7, for another first line.
blocking() {
    diffs "$diffpath" >"$tmp/diffs"
    lists=$tmp/lists awk -F "$tab" "$awklib"'
        BEGIN {
            while ((getline l < ENVIRON["lists"]) > 0) {
                split(l, f, "\t")
                there[f[2] + 0] = 1
                name[f[2] + 0] = f[3]
                first[f[2] + 0] = rest(l, 3)
            }
        }
        {
            n = $2 - 7
            if ((n in first) && !(($2 + 0) in there) && first[n] != rest($0, 3)) print $3 "\t" name[n]
        }' "$tmp/diffs"
}

# Reports a nodediff of diffpath that is not applied, once: $1 its name, $2 the
# nodelist it was compared with.
unapplied() {
    case " $reported " in
        *" $1 "*) return ;;
    esac
    reported="$reported $1"
    warn "nodediff non appliquee: $diffpath$1"
    warn "elle attend: $(shown "$(lineof "$tmp/diffs" "$1")")"
    warn "$nodepath$2 commence par: $(shown "$(lineof "$tmp/lists" "$2")")"
    unmatched=1
}

# Says which nodelists a run of -diff has added: "applique: NODEDIFF -> NODELIST".
applied() {
    cut -f 3 "$tmp/lists" | sort >"$tmp/before"
    lists "$nodepath" >"$tmp/lists"
    cut -f 3 "$tmp/lists" | sort | comm -13 "$tmp/before" - | while read -r new; do
        day=${new##*.}
        d=$(findci "$diffpath" "$diffname.$day")
        say "applique: ${1:-$diffpath$d} -> $nodepath$new"
    done
}

# Step 3: the automatic form of -diff, unless a nodediff would stop it.
autodiff() {
    lists "$nodepath" >"$tmp/lists"
    blocking >"$tmp/blocking"
    if [ -s "$tmp/blocking" ]; then
        while IFS=$tab read -r d n; do
            unapplied "$d" "$n"
        done <"$tmp/blocking"
        if [ -z "$held" ]; then
            warn "tarnolex -diff n'est pas lance: il s'arreterait sur cette nodediff"
            held=1
        fi
        return
    fi
    tl -diff
    [ "$st" -eq 0 ] || tlfailed 2 "tarnolex -diff a echoue (statut $st)"
    cat "$tmp/out"
    applied
}

# The next nodediff that applies to the current nodelist by its first line and
# whose result is not there: sets next; false when there is none.
bycontent() {
    diffs "$diffpath" >"$tmp/diffs"
    while IFS=$tab read -r k d n l; do
        [ "$l" = "$curline" ] || continue
        res=${curname%.*}.$(printf '%03d' "$d")
        there=$(findci "$nodepath" "$res")
        if [ -n "$there" ]; then
            # a list of this name older than the current one is last year's: out of the way
            thekey=$(n=$there awk -F "$tab" '$3 == ENVIRON["n"] { print $1 }' "$tmp/lists")
            [ "${thekey:-$curkey}" -lt "$curkey" ] || continue
            retire1 "$nodepath" "$there"
        fi
        next=$n
        return 0
    done <"$tmp/diffs"
    return 1
}

# Steps 3 and 4: the automatic form, then by content across the year end and
# other gaps, the automatic form again after each.
update() {
    autodiff
    while current && bycontent; do
        nd=$(safe "$diffpath$next")
        tl -diff "$nd" "$curpath"
        [ "$st" -eq 0 ] || tlfailed 2 "tarnolex -diff $nd $curpath a echoue (statut $st)"
        cat "$tmp/out"
        applied "$nd"
        autodiff
    done
    current || fail 5 "aucune nodelist $nodename dans ${nodepath:-.}"
    say "nodelist courante: $curpath"
}

# Step 5: every nodediff newer than the current nodelist is one that fits none.
explain() {
    diffs "$diffpath" >"$tmp/diffs"
    while IFS=$tab read -r k _ n _; do
        if [ "$k" -gt "$curkey" ]; then
            unapplied "$n" "$curname"
        fi
    done <"$tmp/diffs"
}

# ---- steps 6 and 7: verify, reduce and list -------------------------------------

# Step 6: the CRC of the current nodelist; "Mauvais CRC" is a failure.
verify() {
    tl -ver "$curpath"
    [ "$st" -eq 0 ] || tlfailed 3 "tarnolex -ver $curpath a echoue (statut $st)"
    if grep -q "Mauvais CRC" "$tmp/out"; then
        tlfailed 3 "tarnolex -ver $curpath: Mauvais CRC"
    fi
    cat "$tmp/out"
}

# Step 7: each reduction and listing asked for, of the current nodelist.
produce() {
    for job in $jobs; do
        case $job in
            z:*) set -- -red -z "${job#z:}" "$curpath" ;;
            r:*)
                zr=${job#r:}
                set -- -red -z "${zr%:*}" -r "${zr#*:}" "$curpath"
                ;;
            l) set -- -lis "$curpath" ;;
            a) set -- -ans "$curpath" ;;
        esac
        tl "$@"
        [ "$st" -eq 0 ] || tlfailed 4 "tarnolex $* a echoue (statut $st)"
        cat "$tmp/out"
    done
}

# ---- step 8: retire --------------------------------------------------------------

# Moves one file of a directory (a prefix) into its old/.
retire1() {
    if ! mkdir -p -- "${1}old" || ! mv -f -- "$1$2" "${1}old/$2"; then
        warn "impossible de ranger $1$2 dans ${1}old/"
        return
    fi
    say "retire: $1$2 -> ${1}old/"
}

# Whether a reduced list of a directory (a prefix) is of the current network:
# its first line is the reducer's ";A <network>_Zone_N Nodelist..." (or
# "_Region_N") for its name zone_N or reg_N.
ours() {
    [ "$netknown" = 1 ] || return 1
    firstline "$1$2" | name=$2 net=$curnet awk '
        BEGIN { r = 1 }
        NR == 1 {
            n = tolower(ENVIRON["name"])
            kind = n ~ /^zone_/ ? "Zone" : "Region"
            sub(/^[a-z]+_/, "", n)
            sub(/\..*/, "", n)
            want = ";A " ENVIRON["net"] "_" kind "_" (n + 0) " Nodelist"
            r = substr($0, 1, length(want)) != want
            exit
        }
        END { exit r }'
}

# The companions of nodelists in a directory (a prefix), in byte order: its
# nodelists of nodename (kind l), their archives (.zNN, kind z), its reduced
# lists (zone_N, reg_N: r) and their archives (s), as "kind<TAB>day<TAB>mine
# <TAB>name": the day of three digits, or the two of an archive; mine 1 for a
# reduced list of the current network.
companions() {
    entries "$1" | base=$nodename awk "$awklib"'
        {
            n = $0
            low = tolower(n)
            base = ENVIRON["base"]
            p = base ".z"
            if ((d = numday(n, base, 0)) > 0) print "l\t" sprintf("%03d", d) "\t" n
            else if (substr(low, 1, length(p)) == p && substr(low, length(p) + 1) ~ /^[0-9][0-9]$/)
                print "z\t" substr(low, length(p) + 1) "\t" n
            else if (low ~ /^(zone|reg)_[0-9]+\.[0-9][0-9][0-9]$/) print "r\t" substr(low, length(low) - 2) "\t" n
            else if (low ~ /^(zone|reg)_[0-9]+\.z[0-9][0-9]$/) print "s\t" substr(low, length(low) - 1) "\t" n
        }' | while IFS=$tab read -r kind day n; do
        mine=0
        if [ "$kind" = r ] && ours "$1" "$n"; then
            mine=1
        fi
        printf '%s\t%s\t%s\t%s\n' "$kind" "$day" "$mine" "$n"
    done
}

# The names of the reduced lists asked for on the command line, in lower case.
asked() {
    for job in $jobs; do
        case $job in
            z:*) printf 'zone_%s ' "${job#z:}" ;;
            r:*) printf 'reg_%s ' "${job##*:}" ;;
        esac
    done
}

# The companions of $1 (a file of companions' lines) that go, in their order:
# a nodelist not kept, an archive of a nodelist of a day not kept, a reduced
# list of the current network of a day not kept, the archive of a reduced list
# that goes and, where its reduced list is not there, an archive of a name and
# a day of the current network (the names of its reduced lists, here, in $2 or
# asked for; the days of the nodelists) that is not kept. $2 the companions of
# the other directory, $3 the days kept (three digits, blank-separated), $4 the
# one nodelist kept whatever its day (the current one), or empty.
going() {
    other=$2 keep=$3 cur=$4 names=$(asked) awk -F "$tab" '
        function base(n) { n = tolower(n); sub(/\..*/, "", n); return n }
        BEGIN {
            k = split(ENVIRON["keep"], d, " ")
            for (i = 1; i <= k; i++) { kept[d[i]] = 1; kept[substr(d[i], 2)] = 1 }
            k = split(ENVIRON["names"], d, " ")
            for (i = 1; i <= k; i++) name[d[i]] = 1
        }
        $1 == "l" { day[substr($2, 2)] = 1 }
        $1 == "r" && $3 == 1 { name[base(rest($0, 3))] = 1 }
        FILENAME == ENVIRON["other"] { next }
        { n = rest($0, 3); kind[++m] = $1; dd[m] = $2; mine[m] = $3; nm[m] = n }
        $1 == "r" { red[base(n) "\t" substr($2, 2)] = $3 == 1 && !($2 in kept) }
        END {
            for (i = 1; i <= m; i++) {
                n = nm[i]
                if (kind[i] == "l") go = ENVIRON["cur"] != "" ? n != ENVIRON["cur"] : !(dd[i] in kept)
                else if (kind[i] == "z") go = !(dd[i] in kept)
                else if (kind[i] == "r") go = mine[i] == 1 && !(dd[i] in kept)
                else if ((base(n) "\t" dd[i]) in red) go = red[base(n) "\t" dd[i]]
                else go = (base(n) in name) && (dd[i] in day) && !(dd[i] in kept)
                if (go) print n
            }
        }
        function rest(l, k,   j) { while (k-- > 0) { j = index(l, "\t"); l = substr(l, j + 1) } return l }
    ' "$2" "$1"
}

# Step 8: the older nodelists with their archives and the reduced lists of the
# current network with theirs to nodepath/old/, the nodediffs not newer than the
# current nodelist to diffpath/old/; then each old/ keeps its newest
# generations. What belongs to another network is left alone.
retire() {
    companions "$nodepath" >"$tmp/here"
    companions "${nodepath}old/" >"$tmp/there"
    going "$tmp/here" "$tmp/there" "$(printf '%03d' "$curday")" "$curname" >"$tmp/going"
    while IFS= read -r n; do
        retire1 "$nodepath" "$n"
    done <"$tmp/going"
    diffs "$diffpath" >"$tmp/diffs"
    while IFS=$tab read -r k d n l; do
        if [ "$k" -le "$curkey" ]; then
            retire1 "$diffpath" "$n"
        fi
    done <"$tmp/diffs"
    prune
}

# Deletes a file of an old/ directory.
drop() {
    rm -f -- "$1$2" && say "supprime: $1$2"
}

# Keeps the newest generations in nodepath/old/ and diffpath/old/.
prune() {
    nold=${nodepath}old/
    dold=${diffpath}old/
    if [ -d "$nold" ]; then
        kept=$(lists "$nold" | cut -f 2 | awk -v k="$keep" '{ day[NR] = $0 } END {
            for (i = NR - k + 1; i <= NR; i++) if (i >= 1) printf "%03d ", day[i] }')
        companions "$nold" >"$tmp/there"
        companions "$nodepath" >"$tmp/here"
        going "$tmp/there" "$tmp/here" "$kept" "" >"$tmp/going"
        while IFS= read -r n; do
            drop "$nold" "$n"
        done <"$tmp/going"
    fi
    if [ -d "$dold" ]; then
        diffs "$dold" | cut -f 3 | awk -v k="$keep" 'NR > 0 { n[NR] = $0 } END {
            for (i = 1; i <= NR - k; i++) print n[i] }' | while IFS= read -r n; do
            drop "$dold" "$n"
        done
    fi
}

# ---- the run ---------------------------------------------------------------------

# Removes the runner's scratch files (called by the EXIT trap).
# shellcheck disable=SC2317
cleanup() {
    if [ -n "$tmp" ]; then
        rm -rf "$tmp"
    fi
    if [ -n "$stage" ]; then
        rm -rf "$stage"
    fi
}

# Reads the command line into dir, inbound, jobs and keep.
options() {
    dir=
    inbound=
    jobs=
    keep=4
    lists_asked=
    while getopts :d:i:z:r:lak:h opt; do
        case $opt in
            d) dir=$OPTARG ;;
            i) inbound=$OPTARG ;;
            z)
                z=$(number "$OPTARG")
                if [ -z "$z" ] || [ "$z" = 0 ]; then
                    badusage "zone invalide: $OPTARG"
                fi
                jobs="$jobs z:$z"
                ;;
            r)
                z=$(number "${OPTARG%%:*}")
                r=$(number "${OPTARG#*:}")
                case $OPTARG in *:*) ;; *) r= ;; esac
                if [ -z "$z" ] || [ "$z" = 0 ] || [ -z "$r" ] || [ "$r" = 0 ]; then
                    badusage "region invalide (ZONE:REGION): $OPTARG"
                fi
                jobs="$jobs r:$z:$r"
                ;;
            l) lists_asked="$lists_asked l" ;;
            a) lists_asked="$lists_asked a" ;;
            k)
                keep=$(number "$OPTARG")
                [ -n "$keep" ] || badusage "nombre de generations invalide: $OPTARG"
                ;;
            h)
                usage
                exit 0
                ;;
            :) badusage "valeur manquante apres -$OPTARG" ;;
            *) badusage "option inconnue: -$OPTARG" ;;
        esac
    done
    shift $((OPTIND - 1))
    [ $# -eq 0 ] || badusage "argument en trop: $1"
    jobs="$jobs$lists_asked"
}

# Finds the program, enters the working directory, reads the configuration and
# takes the lock.
setup() {
    start=$(pwd)
    given=${TARNOLEX:-$installed}
    prog=$given
    case $prog in
        */*) prog=$(absolute "$prog") ;;
    esac
    have "$prog" || fail 1 "programme introuvable: $given"
    if [ -n "$dir" ]; then
        case $inbound in
            '' | /*) ;;
            *) inbound=$(absolute "$inbound") ;;
        esac
        # (never through CDPATH, never an option)
        case $dir in
            /*) cd "$dir" 2>/dev/null ;;
            *) cd "./$dir" 2>/dev/null ;;
        esac || fail 1 "repertoire de travail introuvable: $dir"
    fi
    inbound=$(safe "$inbound")
    readcfg
    if samedir "$nodepath" "$diffpath" &&
        a=$nodename b=$diffname awk 'BEGIN { exit tolower(ENVIRON["a"]) != tolower(ENVIRON["b"]) }'; then
        fail 1 "tarnolex.cfg: nodelists et nodediffs du meme nom dans le meme repertoire"
    fi
    named=$inbound
    case $inbound in
        '') inbound=$diffpath ;;
        */) ;;
        *) inbound=$inbound/ ;;
    esac
    have flock || fail 1 "programme introuvable: flock (paquet util-linux)"
    (: >>"$lockname") 2>/dev/null || fail 1 "verrou impossible: $(pwd)/$lockname"
    exec 9>>"$lockname"
    flock -n 9 || fail 6 "deja en cours dans $(pwd) ($lockname)"
    tmp=$(mktemp -d "$(safe "${TMPDIR:-/tmp}")/$me.XXXXXX") || fail 1 "repertoire temporaire impossible"
    stage=${diffpath}.unpack.$me
    rm -rf "$stage"
    # ulimit -f counts blocks of 1024 bytes in bash outside its POSIX mode, of 512 elsewhere
    blocks=$((limit / 512))
    if [ -n "${BASH_VERSION:-}" ] && [ "$(set -o | awk '$1 == "posix" { print $2 }')" = off ]; then
        blocks=$((limit / 1024))
    fi
}

# The whole run.
main() {
    options "$@"
    trap cleanup EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    setup
    unpackfail=0
    unmatched=0
    reported=
    held=
    current || fail 5 "aucune nodelist $nodename dans ${nodepath:-.}"
    unpack
    update
    explain
    verify
    produce
    retire
    [ "$unmatched" -eq 0 ] || exit 8
    [ "$unpackfail" -eq 0 ] || exit 7
    exit 0
}

main "$@"

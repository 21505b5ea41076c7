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
nl='
'
tmp=
stage=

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
    entries "$1" | awk -v want="$2" 'tolower($0) == tolower(want) { print; exit }'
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
# inspect: whether a file is a nodediff (its first line a nodelist header, its
# first A block adding one); sets old (the first line it expects) and added.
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
function inspect(p,   l, r) {
    old = ""
    added = ""
    r = 0
    if ((getline old < p) > 0 && old ~ /^;A/) {
        while ((getline l < p) > 0) {
            sub(/\r$/, "", l)
            if (l ~ /^[CD] *[0-9]+$/) continue
            if (l ~ /^A *[0-9]+$/ && (getline added < p) > 0 && added ~ /^;A/) r = 1
            break
        }
    }
    close(p)
    return r
}
'

# The nodelists of nodename in a directory (a prefix), oldest first, one a line:
# key, day number, name and first line, separated by tabs.
lists() {
    entries "$1" | awk -v dir="$1" -v base="$nodename" "$awklib"'
        {
            d = numday($0, base, 0)
            if (d <= 0) next
            l = ""
            p = dir $0
            r = (getline l < p)
            close(p)
            if (r >= 0) printf "%d\t%d\t%s\t%s\n", hkey(l, d), d, $0, l
        }' | sort -t "$tab" -k1,1n -k2,2n
}

# The nodediffs of diffname in a directory (a prefix), oldest first: the key of
# the header each adds, its day number, its name and the first line it expects.
diffs() {
    entries "$1" | awk -v dir="$1" -v base="$diffname" "$awklib"'
        {
            d = numday($0, base, 1)
            if (d > 0 && inspect(dir $0)) printf "%d\t%d\t%s\t%s\n", hkey(added, d), d, $0, old
        }' | sort -t "$tab" -k1,1n -k2,2n
}

# One file as a nodediff: the key and day number of the header it adds and the
# first line it expects; nothing when it is no nodediff.
probe() {
    awk -v p="$1" "$awklib"'
        BEGIN { if (inspect(p)) printf "%d\t%d\t%s\n", hkey(added, 0), hday(added), old }'
}

# Sets curname, curday, curkey and curline from the current nodelist, the newest
# of nodepath by the date on its first line; false when there is none.
current() {
    lists "$nodepath" >"$tmp/lists"
    last=$(tail -n 1 "$tmp/lists")
    [ -n "$last" ] || return 1
    IFS=$tab read -r curkey curday curname curline <<EOF
$last
EOF
    curpath=$nodepath$curname
    case $curpath in
        -*) curpath=./$curpath ;;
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
    sig=$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')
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

# Extracts the member diffname.NNN of an archive into $stage/x/out, through a
# copy under a neutral name (unar takes names like .z32 for parts of one ZIP).
# Sets member and memberfile; status 0 done, 1 damaged, 2 no unpacker, 3 no member.
extract() {
    w=$stage/x
    rm -rf "$w" && mkdir -p "$w/out" && : >"$w/err" && cp "$1" "$w/archive" 2>"$w/err" || return 1
    # shellcheck disable=SC2016
    pick='NR > skip { n = $0; sub(/.*\//, "", n); d = index(n, ".")
        if (d && tolower(substr(n, 1, d - 1)) == tolower(base) && substr(n, d + 1) ~ /^[0-9][0-9][0-9]$/) {
            print NR - skip - 1; print; exit } }'
    if have unar && have lsar; then
        lsar "$w/archive" >"$w/list" 2>"$w/err" 9>&- || return 1
        found=$(awk -v base="$diffname" -v skip=1 "$pick" "$w/list")
        [ -n "$found" ] || return 3
        index=${found%%"$nl"*}
        member=${found#*"$nl"}
        unar -q -nr -D -o "$w/out" -i "$w/archive" "$index" >"$w/err" 2>&1 9>&- || return 1
    elif [ "$2" = zip ] && have unzip; then
        unzip -Z1 "$w/archive" >"$w/list" 2>"$w/err" 9>&- || return 1
        found=$(awk -v base="$diffname" -v skip=0 "$pick" "$w/list")
        [ -n "$found" ] || return 3
        member=${found#*"$nl"}
        pattern=$(printf '%s\n' "$member" | sed 's/[][*?\\]/\\&/g')
        unzip -qq -o -j -d "$w/out" "$w/archive" "$pattern" >"$w/err" 2>&1 9>&- || return 1
    else
        return 2
    fi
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
    if cmp -s "$1" "$diffpath$name"; then
        return
    fi
    oldname=$(findci "${diffpath}old/" "$name")
    if [ -n "$oldname" ] && cmp -s "$1" "${diffpath}old/$oldname"; then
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
    mv -f "$1" "$diffpath$name" || fail 1 "impossible d'ecrire dans ${diffpath:-.}: $diffpath$name"
    say "$verb: $3 -> $diffpath$name"
}

# Unpacks or copies one file of the inbound: $1 its name, $2 L (diffname, a
# letter and two digits) or D (diffname.NNN).
arrival() {
    src=$inbound$1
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
        if ! cp "$src" "$stage/copy"; then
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
    entries "$inbound" | awk -v base="$diffname" -v plain="$plain" '
        {
            d = index($0, ".")
            if (d == 0 || tolower(substr($0, 1, d - 1)) != tolower(base)) next
            r = substr($0, d + 1)
            if (r ~ /^[A-Za-z][0-9][0-9]$/) print "L\t" $0
            else if (plain && r ~ /^[0-9][0-9][0-9]$/) print "D\t" $0
        }' >"$tmp/inbound"
    [ -s "$tmp/inbound" ] || return 0
    mkdir -p "${diffpath:-.}" "$stage" || fail 1 "impossible de creer $stage"
    while IFS=$tab read -r form file; do
        arrival "$file" "$form"
    done <"$tmp/inbound"
    rm -rf "$stage"
}

# ---- steps 3 to 5: update ------------------------------------------------------

# The first line in a catalogue of lists or diffs of the entry of this name.
lineof() {
    awk -F "$tab" -v n="$2" "$awklib"'$3 == n { print rest($0, 3); exit }' "$1"
}

# The nodediffs on which the automatic update would stop, as "nodediff<TAB>nodelist":
# nodediff n+7 beside nodelist n without nodelist n+7, for another first line.
blocking() {
    diffs "$diffpath" >"$tmp/diffs"
    awk -F "$tab" -v lists="$tmp/lists" "$awklib"'
        BEGIN {
            while ((getline l < lists) > 0) {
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
            thekey=$(awk -F "$tab" -v n="$there" '$3 == n { print $1 }' "$tmp/lists")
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
        tl -diff "$diffpath$next" "$curpath"
        [ "$st" -eq 0 ] || tlfailed 2 "tarnolex -diff $diffpath$next $curpath a echoue (statut $st)"
        cat "$tmp/out"
        applied "$diffpath$next"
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
    if ! mkdir -p "${1}old" || ! mv -f "$1$2" "${1}old/$2"; then
        warn "impossible de ranger $1$2 dans ${1}old/"
        return
    fi
    say "retire: $1$2 -> ${1}old/"
}

# The companions of nodelists in a directory: the names of its entries that are
# nodelists of nodename, their archives (.zNN) and reduced lists (zone_N, reg_N
# and their archives), as "kind day name" (kind l, z, r or s); day of three
# digits or the two of an archive.
companions() {
    entries "$1" | awk -v base="$nodename" "$awklib"'
        {
            n = $0
            low = tolower(n)
            p = base ".z"
            if ((d = numday(n, base, 0)) > 0) print "l", sprintf("%03d", d), n
            else if (substr(low, 1, length(p)) == p && substr(low, length(p) + 1) ~ /^[0-9][0-9]$/)
                print "z", substr(low, length(p) + 1), n
            else if (low ~ /^(zone|reg)_[0-9]+\.[0-9][0-9][0-9]$/) print "r", substr(low, length(low) - 2), n
            else if (low ~ /^(zone|reg)_[0-9]+\.z[0-9][0-9]$/) print "s", substr(low, length(low) - 1), n
        }'
}

# Step 8: the older nodelists with their archives and reduced lists to
# nodepath/old/, the nodediffs not newer than the current nodelist to
# diffpath/old/; then each old/ keeps its newest generations.
retire() {
    cday=$(printf '%03d' "$curday")
    cdd=${cday#?}
    companions "$nodepath" >"$tmp/companions"
    while read -r kind day n; do
        case $kind in
            l) [ "$n" != "$curname" ] ;;
            r) [ "$day" != "$cday" ] ;;
            *) [ "$day" != "$cdd" ] ;;
        esac && retire1 "$nodepath" "$n"
    done <"$tmp/companions"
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
    rm -f "$1$2" && say "supprime: $1$2"
}

# Keeps the newest generations in nodepath/old/ and diffpath/old/.
prune() {
    nold=${nodepath}old/
    dold=${diffpath}old/
    if [ -d "$nold" ]; then
        lists "$nold" | cut -f 2 | awk -v k="$keep" '{ day[NR] = $0 } END {
            for (i = NR - k + 1; i <= NR; i++) if (i >= 1) printf "%03d\n", day[i] }' >"$tmp/kept"
        companions "$nold" | while read -r kind day n; do
            case $kind in
                l | r) grep -qx "$day" "$tmp/kept" ;;
                z | s) cut -c 2- "$tmp/kept" | grep -qx "$day" ;;
            esac || drop "$nold" "$n"
        done
    fi
    if [ -d "$dold" ]; then
        diffs "$dold" | cut -f 3 | awk -v k="$keep" 'NR > 0 { n[NR] = $0 } END {
            for (i = 1; i <= NR - k; i++) print n[i] }' | while read -r n; do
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
        cd "$dir" 2>/dev/null || fail 1 "repertoire de travail introuvable: $dir"
    fi
    readcfg
    if samedir "$nodepath" "$diffpath" &&
        awk -v a="$nodename" -v b="$diffname" 'BEGIN { exit tolower(a) != tolower(b) }'; then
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
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX") || fail 1 "repertoire temporaire impossible"
    stage=${diffpath}.unpack.$me
    rm -rf "$stage"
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

#!/bin/sh
# weekly.sh: the weekly nodelist run of Tarnolex, for cron.
#
# 1. tarnolex -diff          applies every pending weekly nodediff;
# 2. tarnolex -ver NODELIST  checks the newest nodelist (highest day number);
# 3. tarnolex -red -z ZONE   writes the reduced nodelist of the sysop's zone.
#
# Exit status: 0 when every step succeeded; 1 no program, no working
# directory or no tarnolex.cfg; 2 -diff failed; 3 -ver failed or said
# "Mauvais CRC"; 4 -red failed; 5 no nodelist found. The first failing step
# ends the run. A nodediff that -diff left unapplied (the first one of a new
# year, say: see TARNOLEX.DOC) gives a warning and leaves the status as it is.
#
# Tarnolex's own output goes to standard output; this script's messages and
# the output of a failing step go to standard error, so that a crontab line
# with ">/dev/null" mails only the problems:
#   15 6 * * 5  /usr/local/share/doc/tarnolex/weekly.sh >/dev/null

# ---- Settings: edit these three, or set them in the environment -------------
# The program.
TARNOLEX=${TARNOLEX:-/usr/local/bin/tarnolex}
# The working directory: the one that holds tarnolex.cfg and tarnolex.log.
TARNOLEX_DIR=${TARNOLEX_DIR:-/var/spool/ftn/tarnolex}
# The sysop's own zone.
TARNOLEX_ZONE=${TARNOLEX_ZONE:-2}
# -----------------------------------------------------------------------------

LC_ALL=C
export LC_ALL

me=weekly.sh

fail() {
    printf '%s: %s\n' "$me" "$2" >&2
    exit "$1"
}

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

# The value of a keyword that takes a value (given in lower case), read as
# Tarnolex reads it: blank-separated tokens, keywords in any letter case,
# each value taken verbatim and never read as a keyword, the last one wins.
cfgvalue() {
    awk -v want="$1" '
        { for (i = 1; i <= NF; i++) if ($i != "") tok[++n] = $i }
        END {
            v = ""
            for (i = 1; i <= n; i++) {
                k = tolower(tok[i])
                if (k ~ /^(zippack|diffpath|diffname|nodepath|nodename|tolistname)$/ && i < n) {
                    if (k == want) v = tok[i + 1]
                    i++
                }
            }
            print v
        }' FS='[[:space:]]+' "$cfg"
}

# Prints "day name" for each entry of directory $1 whose base name (before
# its first '.', in lower case) is $2 and whose day number is above 0: the
# entries that Tarnolex counts when it looks for the newest nodelist.
numbered() {
    dir=$1
    while :; do
        case $dir in
            */ | *\\) dir=${dir%?} ;;
            *) break ;;
        esac
    done
    if [ -z "$dir" ]; then
        if [ -z "$1" ]; then dir=.; else dir=/; fi
    fi
    for f in "$dir"/*; do
        [ -e "$f" ] || continue
        printf '%s\n' "${f##*/}"
    done | awk -v want="$2" '
        {
            name = tolower($0)
            dot = index(name, ".")
            if (dot == 0 || substr(name, 1, dot - 1) != want) next
            rest = substr(name, dot + 1)
            sub(/^[[:space:]]+/, "", rest)
            if (match(rest, /^[+-]?[0-9]+/) == 0) next
            day = substr(rest, RSTART, RLENGTH) + 0
            if (day > 0) print day, $0
        }'
}

# Runs one Tarnolex command: its output in $out, its status in $st.
step() {
    out=$("$TARNOLEX" "$@")
    st=$?
}

# Shows the output of the step that succeeded.
passed() {
    printf '%s\n' "$out"
}

# Shows the output of the step that failed, then fails.
failed() {
    printf '%s\n' "$out" >&2
    fail "$1" "$2"
}

command -v "$TARNOLEX" >/dev/null 2>&1 || fail 1 "programme introuvable: $TARNOLEX"
cd "$TARNOLEX_DIR" 2>/dev/null || fail 1 "repertoire de travail introuvable: $TARNOLEX_DIR"
cfg=$(cfgfile)
[ -n "$cfg" ] || fail 1 "pas de tarnolex.cfg dans $TARNOLEX_DIR"
nodepath=$(cfgvalue nodepath)
nodename=$(cfgvalue nodename)
diffpath=$(cfgvalue diffpath)
diffname=$(cfgvalue diffname)

step -diff
[ "$st" -eq 0 ] || failed 2 "tarnolex -diff a echoue (statut $st)"
passed

days=$(numbered "$nodepath" "$nodename" | cut -d ' ' -f 1 | sort -n)
[ -n "$days" ] || fail 5 "aucune nodelist $nodename dans '$nodepath'"
nodelist=$nodepath$nodename.$(printf '%03d' "$(printf '%s\n' "$days" | tail -n 1)")

step -ver "$nodelist"
[ "$st" -eq 0 ] || failed 3 "tarnolex -ver $nodelist a echoue (statut $st)"
case $out in
    *"Mauvais CRC"*) failed 3 "tarnolex -ver $nodelist: Mauvais CRC" ;;
esac
passed

step -red -z "$TARNOLEX_ZONE"
[ "$st" -eq 0 ] || failed 4 "tarnolex -red -z $TARNOLEX_ZONE a echoue (statut $st)"
passed

# A nodediff without the nodelist of its day number was not applied. Tarnolex
# finds nodediffs whatever their letter case, so diffname is compared in lower
# case (only A to Z, as Tarnolex does).
# shellcheck disable=SC2018,SC2019
diffbase=$(printf '%s' "$diffname" | tr 'A-Z' 'a-z')
if [ -n "$diffbase" ]; then
    numbered "$diffpath" "$diffbase" | while read -r day name; do
        if ! printf '%s\n' "$days" | grep -qx "$day"; then
            printf '%s: attention: nodediff non appliquee: %s%s (voir TARNOLEX.DOC)\n' \
                "$me" "$diffpath" "$name" >&2
        fi
    done
fi
exit 0

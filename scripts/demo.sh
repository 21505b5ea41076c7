#!/usr/bin/env bash
# Installs what is missing (scripts/needs.sh), builds Tarnolex and shows a
# sysop's week on the demo data, in a scratch directory: tarnolex-weekly, as
# cron starts it, installs a first full nodelist that arrives in an inbound,
# then applies the next week's packed nodediff and makes the products; then
# what its log holds; then tarnolex's single commands on a copy of demo/.
# The scratch directory is left in place, its path printed first and last.
# With TARNOLEX_DEMO_BUILD=DIR it builds nothing and runs DIR/tarnolex and
# DIR/tarnolex-weekly.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${TARNOLEX_DEMO_BUILD-}" ]; then
    bin=$(cd "$TARNOLEX_DEMO_BUILD" && pwd)
else
    bash "$top/scripts/needs.sh" demo
    # the build's output is shown only when it fails
    if ! out=$(cmake -S "$top" -B "$top/build-demo" -DCMAKE_BUILD_TYPE=Release -DTARNOLEX_TESTS=OFF 2>&1 &&
        cmake --build "$top/build-demo" -j"$(nproc)" --target tarnolex tarnolex-weekly 2>&1); then
        echo "$out" >&2
        echo "demo.sh: the build failed" >&2
        exit 1
    fi
    bin="$top/build-demo"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnolex-demo.XXXXXX")
failed=0
skip=0  # the first run shows the banner, the others do not

# Shows the command line, runs the built program in the current directory
# with its errors in its output (the banner after the first run left out),
# then its exit status.
run() {
    echo "\$ $*"
    local status=0
    "$bin/$1" "${@:2}" > "$work/out.txt" 2>&1 || status=$?
    tail -n +"$((skip + 1))" "$work/out.txt"
    rm -f "$work/out.txt"
    skip=7
    echo "(exit status $status)"
    [ "$status" -eq 0 ] || failed=1
    echo
}

# Each file under these directories, sorted, with its size in bytes.
files() {
    find "$@" -type f | LC_ALL=C sort | while read -r f; do
        printf '%6d  %s\n' "$(wc -c < "$f")" "$f"
    done
}

echo "Demo directory: $work"
echo
echo "== 1. The week, as cron runs it: tarnolex-weekly"
echo
echo "The working directory week/ holds tarnolex.cfg, nodelist/ and nodediff/"
echo "(both empty), and inbound/, where the mailer leaves what arrives. -s 0"
echo "turns the check of the nodelist's age off, so that the demo's lists, of"
echo "2025, pass whatever the machine's clock says (in a crontab, leave it out:"
echo "a feed that has stopped for 14 days is reported)."
mkdir -p "$work/week/nodelist" "$work/week/nodediff" "$work/week/inbound"
cp "$top/demo/tarnolex.cfg" "$work/week/"
cd "$work/week"
echo
echo "-- Week 1: a first full nodelist, nodelist.339, arrives in inbound/"
cp "$top/demo/nodelist/nodelist.339" inbound/
run tarnolex-weekly -i inbound -s 0 -z 2 -r 2:24 -l -b -c
echo "-- Week 2: the week's nodediff arrives packed, inbound/NODEDIFF.Z46 (a ZIP)"
cp "$top/demo/inbound/NODEDIFF.Z46" inbound/
run tarnolex-weekly -i inbound -s 0 -z 2 -r 2:24 -l -b -c
echo "The files (bytes, name): the current nodelist, its reductions (zone_2,"
echo "reg_24), its listing (.asc), binkd's node lines (.binkd), the week's"
echo "changes (.changes); in old/, last week's files and the applied nodediff:"
files nodelist nodediff
echo
echo "tarnolex.log holds what each run said, each line with its time, under a"
echo "header for each run, and the run's status last. Its headers, the runner's"
echo "own lines and the statuses:"
grep -E '^--- |tarnolex-weekly: ' tarnolex.log
echo
echo "== 2. The single commands of tarnolex, on a copy of demo/"
echo
echo "commands/ holds tarnolex.cfg, nodelist/nodelist.339 and the two nodediffs"
echo "that follow it, nodediff/nodediff.346 and nodediff/nodediff.353."
echo
mkdir "$work/commands"
cp -R "$top/demo/tarnolex.cfg" "$top/demo/nodelist" "$top/demo/nodediff" "$work/commands/"
cd "$work/commands"
run tarnolex -diff
run tarnolex -ver nodelist/nodelist.353
run tarnolex -lis
run tarnolex -red -z 2 -r 24
echo "The files of nodelist/ (bytes, name):"
files nodelist
echo
echo "The log (tarnolex.log):"
cat tarnolex.log
echo
echo "The demo directory is left for you to look at: $work"
echo "Remove it with: rm -r \"$work\""
exit "$failed"

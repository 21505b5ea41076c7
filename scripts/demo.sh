#!/usr/bin/env bash
# Installs what is missing (scripts/needs.sh), builds Tarnolex and runs the
# weekly job on the demo data, in a scratch copy: the two pending nodediffs
# are applied and each new nodelist is verified. The copy is left in place,
# and its path printed first and last.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/needs.sh" demo
cmake -S "$top" -B "$top/build-demo" -DCMAKE_BUILD_TYPE=Release -DTARNOLEX_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" -j"$(nproc)" --target tarnolex >/dev/null
tarnolex="$top/build-demo/tarnolex"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnolex-demo.XXXXXX")
cp -R "$top/demo/." "$work/"
cd "$work"

keep=7  # the first run shows the banner, the others do not
run() {
    echo "\$ tarnolex $*"
    set +e
    "$tarnolex" "$@" > out.txt
    status=$?
    set -e
    tail -n +"$((keep + 1))" out.txt
    keep=7
    rm -f out.txt
    echo "(exit status $status)"
    [ "$status" -eq 0 ] || failed=1
    echo
}

echo "Demo directory: $work"
echo
keep=0
failed=0
run -diff
run -ver nodelist/nodelist.354
run -lis
run -red -z 2 -r 24
echo "Files now in the nodelist directory:"
ls -l nodelist
echo
echo "The log (tarnolex.log):"
cat tarnolex.log
echo
echo "The demo directory is left for you to look at: $work"
echo "Remove it with: rm -r \"$work\""
exit "$failed"

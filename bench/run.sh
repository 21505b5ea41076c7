#!/bin/sh
# Runs the Tarnolex benchmark.
#
#   bench/run.sh [--bin PATH] [options of bench/bench.py]
#
# Without --bin the program is built in Release in build-bench/ at the top of
# the repository and that binary is measured. The floor helper (bench/floor.c)
# is always built there. Every other option goes to bench/bench.py (see
# bench/README.md, or bench/run.sh --help). Then bench/weekly.py measures the
# weekly run against the same commands run one by one (tarnolex-weekly beside
# the measured tarnolex); the status is the worse of the two.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

havebin=no
for a in "$@"; do
    case $a in
        --bin|--bin=*) havebin=yes ;;
        -h|--help) exec python3 "$here/bench.py" --help ;;
    esac
done

mkdir -p "$root/build-bench"
${CC:-cc} -O2 -Wall -Wextra -o "$root/build-bench/floor" "$here/floor.c"
if [ "$havebin" = no ]; then
    jobs=$(nproc 2>/dev/null || echo 4)
    echo "Building tarnolex (Release) in $root/build-bench ..."
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTARNOLEX_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j "$jobs" --target tarnolex tarnolex-weekly >/dev/null
    set -- --bin "$root/build-bench/tarnolex" "$@"
fi

bin=
prev=
for a in "$@"; do
    case $prev in --bin) bin=$a ;; esac
    case $a in --bin=*) bin=${a#--bin=} ;; esac
    prev=$a
done

status=0
python3 "$here/bench.py" --floor "$root/build-bench/floor" "$@" || status=$?
echo
wstatus=0
python3 "$here/weekly.py" --bin "$(dirname "$bin")" || wstatus=$?
[ "$wstatus" -le "$status" ] || status=$wstatus
exit "$status"

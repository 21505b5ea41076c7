#!/bin/sh
# Runs the fuzz targets: run.sh BUILD_DIR SECONDS TARGET...
# BUILD_DIR holds the fuzz_<target> binaries (the fuzz directory of a build
# configured with -DTARNOLEX_FUZZ=ON). Every target first runs its kept
# regression inputs (fuzz/regress/<target>/) and its seeds once; with SECONDS
# above 0 the targets then fuzz side by side for that long, each with its
# corpus in BUILD_DIR/corpus/<target> and its findings in
# BUILD_DIR/findings/<target>/. The exit status is 1 when any target failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
secs=$2
shift 2
targets=$*
sh "$here/seeds.sh" "$here/.." "$bin/seeds"
mkdir -p "$bin/logs"
# The targets' scratch files go below a directory of this run, on the memory
# file system when there is one (the result writer syncs every file it writes);
# it is removed at the end, also after a finding or an interruption.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=$(mktemp -d /dev/shm/tarnolex-fuzz-run.XXXXXX)
else
    TMPDIR=$(mktemp -d "$bin/tmp.XXXXXX")
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
children=""
trap 'for p in $children; do kill "$p" 2>/dev/null; done; exit 130' INT TERM

# The archive reader: libarchive asks for the sizes an archive states (up to
# terabytes), which the system refuses and libarchive reports; only what is
# really taken counts against the memory limit.
limits() {
    case $1 in
        member) echo "-malloc_limit_mb=4194304" ;;
        *) echo "" ;;
    esac
}

status=0
for t in $targets; do
    set -- "$bin/seeds/$t"
    [ -d "$here/regress/$t" ] && set -- "$@" "$here/regress/$t"
    if ! "$bin/fuzz_$t" -runs=0 -timeout=20 $(limits "$t") "$@" > "$bin/logs/$t.regress.log" 2>&1; then
        echo "fuzz_$t: FAILED on a regression input or seed, see $bin/logs/$t.regress.log"
        status=1
    fi
done
if [ "$secs" -le 0 ]; then
    [ $status -eq 0 ] && echo "fuzz regression inputs and seeds: all passed"
    exit $status
fi

pids=""
for t in $targets; do
    mkdir -p "$bin/corpus/$t" "$bin/findings/$t"
    case $t in
        diff | list | reduct | nodes) dict=-dict=$here/nodelist.dict ;;
        config) dict=-dict=$here/config.dict ;;
        *) dict= ;;
    esac
    "$bin/fuzz_$t" -max_total_time="$secs" -timeout=20 -print_final_stats=1 $(limits "$t") \
        -artifact_prefix="$bin/findings/$t/" $dict \
        "$bin/corpus/$t" "$bin/seeds/$t" > "$bin/logs/$t.log" 2>&1 &
    pids="$pids $t:$!"
    children="$children $!"
done
for tp in $pids; do
    t=${tp%%:*}
    if wait "${tp#*:}"; then
        result="no finding"
    else
        result="FINDING, see $bin/logs/$t.log and $bin/findings/$t/"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$bin/logs/$t.log")
    cov=$(grep -E '^#[0-9]+' "$bin/logs/$t.log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    echo "fuzz_$t: ${runs:-?} executions (limit $secs s), coverage ${cov:-?}, $result"
done
exit $status

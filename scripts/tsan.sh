#!/usr/bin/env bash
# Builds Tarnolex and its tests with ThreadSanitizer (build-tsan) and runs the
# suite there: the result writer flushes in a thread beside the work, and the
# signal handler reads the registry of temporaries that the writer fills.
# JOBS sets the parallel builds and tests (default: the number of CPUs).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/needs.sh" test
jobs=${JOBS:-$(nproc)}

echo "== build and test with ThreadSanitizer"
cmake -S "$top" -B "$top/build-tsan" -DTARNOLEX_SANITIZE=thread -DTARNOLEX_WERROR=ON >/dev/null
cmake --build "$top/build-tsan" -j"$jobs"
# A report fails the run that made it, the program's runs as well as the tests'.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$top/build-tsan" --output-on-failure -j"$jobs"
echo "== ThreadSanitizer: all tests passed"

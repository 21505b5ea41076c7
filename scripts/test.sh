#!/usr/bin/env bash
# Installs what is missing (scripts/needs.sh), builds Tarnolex and runs every
# test: the suite with warnings as errors, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a whitespace check, the
# layout check (.clang-format), the includes check (each file includes the
# project headers whose names it uses, and only those), and each fuzz target
# for a short time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/needs.sh" test
jobs=$(nproc)

echo "== build and test"
cmake -S "$top" -B "$top/build" -DTARNOLEX_WERROR=ON >/dev/null
cmake --build "$top/build" -j"$jobs"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

echo "== build and test with sanitizers"
cmake -S "$top" -B "$top/build-asan" -DTARNOLEX_SANITIZE=ON -DTARNOLEX_WERROR=ON >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
ctest --test-dir "$top/build-asan" --output-on-failure -j"$jobs"

echo "== whitespace"
cd "$top"
if git rev-parse --git-dir >/dev/null 2>&1; then
    bad=$(git grep -n -I -E ' +$|	+$' -- . ':!tests/data' ':!demo' || true)
    if [ -n "$bad" ]; then
        echo "trailing whitespace:"
        echo "$bad"
        exit 1
    fi
fi

bash "$top/scripts/format.sh" --check

echo "== includes"
python3 "$top/scripts/includes.py"

if [ -f "$top/fuzz/CMakeLists.txt" ] && command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz targets, ${FUZZ_SECONDS:-30} s each"
    CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DTARNOLEX_FUZZ=ON -DTARNOLEX_TESTS=OFF \
        -DFUZZ_SECONDS="${FUZZ_SECONDS:-30}" >/dev/null
    cmake --build "$top/build-fuzz" -j"$jobs"
    cmake --build "$top/build-fuzz" --target fuzz-run
fi
echo "== all tests passed"

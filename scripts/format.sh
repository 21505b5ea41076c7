#!/usr/bin/env bash
# format.sh [--check]: lays out the C++ files of src/, tests/, fuzz/ and
# bench/ by .clang-format (clang-format -i); with --check it changes nothing
# and fails, naming each file and line, where the layout differs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/needs.sh" format
cd "$top"
mode=apply
case ${1:-} in
    --check) mode=check ;;
    '') ;;
    *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac
files=()
while IFS= read -r -d '' f; do
    files+=("$f")
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h' 'bench/*.c')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "$mode" = check ]; then
    echo "== layout ($(clang-format --version | head -n 1))"
    clang-format --dry-run --Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi

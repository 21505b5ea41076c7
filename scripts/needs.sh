#!/usr/bin/env bash
# needs.sh SCRIPT...: makes sure the Debian packages of scripts/packages that
# these scripts need are there. Run as root, it installs the missing ones
# (apt-get update once, then apt-get install); otherwise it stops with one
# line naming the apt-get install command to run.
set -eu
list="$(cd "$(dirname "$0")" && pwd)/packages"

# Whether what shows a package is there holds.
present() {
    case $1 in
        cmd:*) command -v "${1#cmd:}" >/dev/null 2>&1 ;;
        file:*) [ -e "${1#file:}" ] ;;
        fuzzer:*) links_fuzzer "${1#fuzzer:}" ;;
        *) echo "needs.sh: unknown check in $list: $1" >&2; exit 2 ;;
    esac
}

# Whether the compiler links a libFuzzer target (clang's runtime for it comes
# in a package of its own).
links_fuzzer() {
    command -v "$1" >/dev/null 2>&1 || return 1
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}\n' |
        "$1" -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null
}

# The packages of the list that one of the given scripts needs and that are
# missing, on one line; with -n first, only those installed without their
# recommended packages (cross), with -r only the others.
missing() {
    local only="" pkg check who w out=""
    case ${1-} in -n | -r) only=$1; shift ;; esac
    while read -r pkg check who; do
        case $pkg in '' | '#'*) continue ;; esac
        case "$only: $who " in -n:*" cross "*) ;; -n:*) continue ;; -r:*" cross "*) continue ;; esac
        for w in $who; do
            if [[ " $* " == *" $w "* ]] && ! present "$check"; then
                out="$out $pkg"
                break
            fi
        done
    done < "$list"
    echo "${out# }"
}

# Adds to dpkg the foreign architectures of the packages NAME:ARCH given.
architectures() {
    local p a native
    native=$(dpkg --print-architecture)
    for p in "$@"; do
        case $p in *:*) a=${p##*:} ;; *) continue ;; esac
        if [ "$a" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$a"; then
            echo "== adding the architecture $a to dpkg"
            dpkg --add-architecture "$a"
        fi
    done
}

[ $# -gt 0 ] || { echo "usage: needs.sh SCRIPT... (demo, test, ci, format, cross)" >&2; exit 2; }
need=$(missing "$@")
[ -n "$need" ] || exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing Debian packages; install them as root: apt-get install $need" >&2
    exit 1
fi
echo "== installing Debian packages: $need"
# shellcheck disable=SC2086  # one word per package
architectures $need
apt-get -o DPkg::Lock::Timeout=900 update -qq
plain=$(missing -r "$@")
bare=$(missing -n "$@")
# shellcheck disable=SC2086  # one word per package
[ -z "$plain" ] || DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq $plain
# shellcheck disable=SC2086  # one word per package
[ -z "$bare" ] || DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $bare
still=$(missing "$@")
if [ -n "$still" ]; then
    echo "Still missing after apt-get install: $still" >&2
    exit 1
fi

#!/usr/bin/env bash
# cross.sh [LEG...]: builds Tarnolex for other processors with warnings as
# errors and runs its tests there (cmake/toolchain/ has one toolchain file
# for each): i686 natively (this kernel runs 32-bit x86 programs), arm64 and
# armhf under qemu-user with the whole suite, each then with its Debian
# package, s390x (big-endian) under qemu-user with the checks on the real
# data. JOBS sets the parallel jobs (default: the processors).
# Without arguments every leg runs; installs what is missing (needs.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/needs.sh" cross
jobs=${JOBS:-$(nproc)}

# build NAME [OPTION...]: configures and builds build-NAME for
# cmake/toolchain/NAME.cmake, GoogleTest built from its sources with the
# target's compiler.
build() {
    local name=$1
    shift
    cmake -S "$top" -B "$top/build-$name" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain/$name.cmake" \
        -DTARNOLEX_GTEST_SOURCE=/usr/src/googletest -DTARNOLEX_WERROR=ON "$@" >/dev/null
    cmake --build "$top/build-$name" -j"$jobs"
}

# package NAME ARCH: the Debian package of build-NAME, with its Architecture
# and the Depends that dpkg-shlibdeps found in the target's libraries.
package() {
    rm -f "$top/build-$1"/tarnolex_*.deb
    (cd "$top/build-$1" && cpack -G DEB >/dev/null)
    local deb
    deb=$(echo "$top/build-$1"/tarnolex_*_"$2".deb)
    [ -f "$deb" ] || { echo "no package for $2 in build-$1" >&2; exit 1; }
    local arch depends
    arch=$(dpkg-deb -f "$deb" Architecture)
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$(basename "$deb"): Architecture: $arch; Depends: $depends"
    [ "$arch" = "$2" ] || { echo "wrong architecture: $arch" >&2; exit 1; }
    case $depends in
        *libarchive13*libc6*libstdc++6*) ;;
        *) echo "Depends lacks libarchive, the C or the C++ library: $depends" >&2; exit 1 ;;
    esac
    # the whole listing read (grep -q would cut dpkg-deb's pipe)
    local files
    files=$(dpkg-deb -c "$deb")
    for prog in tarnolex tarnolex-weekly; do
        grep ' ./usr/bin/'"$prog"'$' <<<"$files" >/dev/null || { echo "no /usr/bin/$prog" >&2; exit 1; }
    done
}

legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(i686 arm64 armhf s390x)
for leg in "${legs[@]}"; do
    echo "== $leg"
    start=$SECONDS
    case $leg in
        i686 | arm64 | armhf)
            build "$leg"
            ctest --test-dir "$top/build-$leg" --output-on-failure -j"$jobs"
            case $leg in i686) package i686 i386 ;; *) package "$leg" "$leg" ;; esac
            if [ "$leg" = i686 ]; then
                # Debian's i686 has no SSE2; a machine built for one that has
                # it (-msse2) takes the modules' SSE2 paths: they must compile
                for f in $(grep -lE '__SSE2__|mmintrin' "$top"/src/*.cpp); do
                    i686-linux-gnu-g++ -std=c++17 -O2 -msse2 -Wall -Wextra -Werror -c -o /dev/null -I"$top/src" "$f"
                done
                echo "== i686 with SSE2: the SSE2 paths compile"
            fi
            ;;
        s390x)
            # Debian's s390x libarchive cannot stand beside the other
            # architectures' (their versions differ here): built without it.
            build "$leg" -DTARNOLEX_LIBARCHIVE=OFF
            ctest --test-dir "$top/build-$leg" --output-on-failure -j"$jobs" -R real
            ;;
        *) echo "cross.sh: unknown leg $leg (i686, arm64, armhf, s390x)" >&2; exit 2 ;;
    esac
    echo "== $leg: $((SECONDS - start)) s"
done
echo "== cross builds passed: ${legs[*]}"

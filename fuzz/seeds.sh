#!/bin/sh
# Builds the seed corpora of the fuzz targets from the bundled real data and
# small hand-made cases: seeds.sh SOURCE_DIR OUT_DIR makes OUT_DIR/<target>/.
set -eu
src=$1
out=$2
real=$src/tests/data/real
tqw=$real/othernets/tqwnet_2025-11-21_to_2026-01-02
rm -rf "$out"
mkdir -p "$out/diff" "$out/list" "$out/reduct" "$out/config" "$out/names" "$out/member" "$out/nodes"

# A short excerpt of a large nodelist that keeps its structure: the first
# line, every Zone, Region and Host line and the first two nodes of each
# net, up to a number of lines.
excerpt() {
    awk 'NR == 1 || /^(Zone|Region|Host),/ { print; n = 0; next }
         /^;/ { if (c++ < 20) print; next }
         { if (n++ < 2) print }' "$1" | head -n "$2"
    printf '\032'
}
excerpt "$real/fidonet/2024_gossiped/NODELIST.299" 400 > "$out/excerpt.299"
excerpt "$real/fidonet/1996-1997_fidonet-nodepatch/nodelist.362" 400 > "$out/excerpt.362"

# diff: nodelist, a NUL byte, nodediff.
i=0
for pair in "tqwnet.325 tqwnet.d32" "tqwnet.332 tqwnet.d39" "tqwnet.339 tqwnet.d46" \
            "tqwnet.346 tqwnet.d53" "tqwnet.353 tqwnet.d60" "tqwnet.360 tqwnet.d02"; do
    set -- $pair
    i=$((i + 1))
    { cat "$tqw/$1"; printf '\000'; cat "$tqw/$2"; } > "$out/diff/tqwnet-$i"
done
head=$real/othernets/tqwnet_2026-08-21_head
{ cat "$head/tqwnet.226"; printf '\000'; cat "$head/tqwnet.d33"; } > "$out/diff/tqwnet-head"
# The worked example: h5 a b c with D1 A1 h12 C1 D1 A2 d e C1 gives h12 a d e c.
printf 'h5\r\na\r\nb\r\nc\r\n\032\000h5\r\nD1\r\nA1\r\nh12\r\nC1\r\nD1\r\nA2\r\nd\r\ne\r\nC1\r\n\032' \
    > "$out/diff/example"
# An A block cut short, a count past the end, a command without a number, lower case.
printf 'h\nx\ny\n\000h\nC1\nA3\nnew\n' > "$out/diff/short-a"
printf 'h\nx\n\032\000h\nC2\nD1\n' > "$out/diff/past-end"
printf 'h\nx\n\000h\nC\nD\nA\nc1\n d1\nC 1\nC+1\nC-1\n' > "$out/diff/counts"
printf 'h\nx\n' > "$out/diff/no-separator"

# list: real nodelists as they are distributed, and excerpts of large ones.
cp "$real/othernets/retrox_2022/retrox.070" "$out/list/retrox"
cp "$real/othernets/fsxnet_2020/FSXNET.143" "$out/list/fsxnet"
cp "$tqw/tqwnet.325" "$out/list/tqwnet"
cp "$out/excerpt.299" "$out/list/fidonet-2024"
cp "$out/excerpt.362" "$out/list/fidonet-1996"
printf ';A Test\r\nZone,2,Z,L,S,49-1,300\r\nRegion,24,R\r\nHost,240,N\r\n,1,A_b,C_d,E_f,49-2-3,300,CM\r\nDown,2,X\r\n;x\r\n\032' \
    > "$out/list/small"

# nodes: the lists of the listing, and lines made to break every rule of the check.
cp "$out"/list/* "$out/nodes/"
cp "$real/othernets/tqwnet_2025-11-21_to_2026-01-02/tqwnet.002" "$out/nodes/tqwnet-002"
printf ';A Test : 00000\r\nZone,1,Z,T,S,000-10-1-2-3,300,IBN,IFC:2\r\nHost,1,H\r\n,1,A,T,S,-Unpublished-,300,INA:a.example:IBN,INA:[::1]:24556,IBN:[2001:db8::1]:0,ITN:x:y,INA,IMI,T0X,#02#09,UNEC,ENC,U,X\r\n,1,Dup\r\nBoss,40000,K\r\n\032' \
    > "$out/nodes/rules"

# reduct: zone and region as two little-endian 16-bit numbers, then the nodelist.
le16() {
    lo=$(( $1 & 255 ))
    hi=$(( ($1 >> 8) & 255 ))
    printf "\\$(printf %03o "$lo")\\$(printf %03o "$hi")"
}
red() {  # name zone region file
    { le16 "$2"; le16 "$3"; cat "$4"; } > "$out/reduct/$1"
}
red retrox-zone 555 0 "$real/othernets/retrox_2022/retrox.070"
red retrox-region 555 555 "$real/othernets/retrox_2022/retrox.070"
red fsxnet-zone 21 0 "$real/othernets/fsxnet_2020/FSXNET.143"
red fsxnet-region 21 21 "$real/othernets/fsxnet_2020/FSXNET.143"
red tqwnet-zone 1337 0 "$tqw/tqwnet.325"
red fidonet-zone2 2 0 "$out/excerpt.299"
red fidonet-region24 2 24 "$out/excerpt.299"
red fidonet-region10 1 10 "$out/excerpt.362"
red fidonet-absent 7 0 "$out/excerpt.362"
red small-region 2 24 "$out/list/small"

# config: the keywords in the forms they are written.
printf 'nodepath nl/\ndiffpath nd/\nnodename nodelist\ndiffname nodediff\ntolistname nodelist\nzippack zip\npackred\npacknew\nnoindic\nautocheck\n' \
    > "$out/config/all"
printf 'NODEPATH C:\\NL\\ DiffPath\tnd/\r\nnodename nodename zippack\n' > "$out/config/cases"
printf 'averyveryverylongtokenthatisnokeyword nodepath x/ ; comment\nautocheck' > "$out/config/long"
cp "$src/demo/tarnolex.cfg" "$out/config/demo" 2>/dev/null || true

# names: entry names and paths as the scan and the command line give them.
for n in nodelist.123 NODEDIFF.012 nodelist.z12 'nodelist. 5' 'x.-7' a.b.c nodelist.0123 \
         '  +12' -2147483649 99999999999 'nl/NodeList.7' 'C:\NL\NODELIST.005' nodelist; do
    printf '%s' "$n" > "$out/names/$(printf '%s' "$n" | cksum | cut -d' ' -f1)"
done

rm -f "$out/excerpt.299" "$out/excerpt.362"

# member: the committed RAR and LHA fixtures, a real ZIP, and ZIP and 7z
# archives of a real nodediff where the packers are installed.
cp "$src/tests/data/archives/rar4.rar" "$src/tests/data/archives/rar5.rar" "$src/tests/data/archives/lh0.lzh" \
    "$real/othernets/retrox_2022/retrox.z70" "$out/member/"
work=$(mktemp -d)
cp "$tqw/tqwnet.d32" "$work/NODEDIFF.332"
if command -v zip >/dev/null 2>&1; then
    (cd "$work" && zip -q member.zip NODEDIFF.332) && cp "$work/member.zip" "$out/member/"
fi
if command -v 7zz >/dev/null 2>&1; then
    (cd "$work" && 7zz a -bd member.7z NODEDIFF.332 >/dev/null) && cp "$work/member.7z" "$out/member/"
fi
rm -rf "$work"

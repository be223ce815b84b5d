#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its file list, its
# control fields and what it holds: the program runs on the sample display
# file and the manual page is the one of the source tree.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
source "$(dirname "$0")/sample.sh"
for tool in dpkg-deb dpkg dpkg-shlibdeps file readelf gzip; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/morvalin_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "no package $deb; made: $(ls "$work/out")" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
expected='drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/morvalin
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/morvalin.1.gz'
if [[ $listing != "$expected" ]]; then
  printf 'package holds:\n%s\n' "$listing" >&2
  exit 1
fi

fields=$(dpkg-deb -f "$deb" Package Version Architecture Section Priority Maintainer)
expected="Package: morvalin
Version: $version
Architecture: $arch
Section: text
Priority: optional
Maintainer: Morvalin developers <morvalin@localhost>"
if [[ $fields != "$expected" ]]; then
  printf 'control fields:\n%s\n' "$fields" >&2
  exit 1
fi
summary=$(dpkg-deb -f "$deb" Description | head -n 1)
[[ $summary == "strip PCBoard @X colour codes from text files" ]] ||
  { echo "description: $summary" >&2; exit 1; }

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/morvalin"
# The dependencies follow the linking: the C library for a dynamically linked
# program, none for a static one.
depends=$(dpkg-deb -f "$deb" Depends)
dynamic=$(readelf -d "$program" 2>&1 || true)
if [[ $dynamic == *"(NEEDED)"* ]]; then
  [[ $depends == *"libc6 (>="* ]] || { echo "dynamically linked, but Depends: $depends" >&2; exit 1; }
  if [[ $dynamic == *"libtinfo"* ]]; then
    [[ $depends == *"libtinfo6"* ]] || { echo "linked with libtinfo, but Depends: $depends" >&2; exit 1; }
  fi
else
  [[ -z $depends ]] || { echo "statically linked, but Depends: $depends" >&2; exit 1; }
fi
kind=$(file -b "$program")
[[ $kind == *", stripped"* ]] || { echo "the packaged program is not stripped: $kind" >&2; exit 1; }

check_man_page "$work/root/usr/share/man/man1/morvalin.1.gz" "$source"
check_sample_run "$program" "$work/run" "$source"
echo "package $(basename "$deb") holds the program and the manual page; Depends: ${depends:-none}"

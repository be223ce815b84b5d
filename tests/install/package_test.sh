#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its file list, its
# control fields and what it holds: the program runs on the sample display
# file, the manual page is the one of the source tree, the changelog's newest
# entry is this version, and lintian finds no error in the package.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
source "$(dirname "$0")/sample.sh"
for tool in dpkg-deb dpkg dpkg-shlibdeps file readelf gzip lintian; do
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
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/morvalin/
-rw-r--r-- root/root ./usr/share/doc/morvalin/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/morvalin/copyright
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
Maintainer: Morvalin developers <morvalin@example.org>"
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

# The newest changelog entry names this version and is signed by the
# package's maintainer.
changelog=$(gzip -dc "$work/root/usr/share/doc/morvalin/changelog.gz")
[[ $(head -n 1 <<<"$changelog") == "morvalin ($version) "* ]] ||
  { echo "changelog starts: $(head -n 1 <<<"$changelog")" >&2; exit 1; }
signature=$(grep -m 1 '^ -- ' <<<"$changelog" | sed 's/^ -- \(.*>\)  .*/\1/')
[[ $signature == "$(dpkg-deb -f "$deb" Maintainer)" ]] ||
  { echo "changelog signed by: $signature" >&2; exit 1; }

# Debian's package checker: every error fails; warnings are shown.
lintian --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
if grep -q '^E: ' "$work/lintian.log"; then
  echo "lintian reports errors" >&2
  exit 1
fi

check_man_page "$work/root/usr/share/man/man1/morvalin.1.gz" "$source"
check_sample_run "$program" "$work/run" "$source"
echo "package $(basename "$deb") holds the program and the manual page; Depends: ${depends:-none}"

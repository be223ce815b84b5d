#!/usr/bin/env bash
# The Windows program answers every name through the system's own lookup,
# which ignores case: it never lists a folder. Counted in the functions it
# imports: none of those that list a folder's entries (FindFirstFile and
# the like, NtQueryDirectoryFile). The imports must be read, and must hold CreateFileW,
# so that a program whose imports cannot be read does not pass.
# GetFileInformationByHandleEx lists a folder only when asked for one of
# its directory classes: the sources may ask it for no class but
# FileStandardInfo.
# Usage: no_listing_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
command -v x86_64-w64-mingw32-objdump >/dev/null ||
  { echo "x86_64-w64-mingw32-objdump is not installed" >&2; exit 77; }
imports=$(x86_64-w64-mingw32-objdump -p "$build/morvalin.exe" |
  awk '/DLL Name:/ { dll = $3 } NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll ":" $3 }')
if ! grep -q ':CreateFileW$' <<<"$imports"; then
  printf 'no CreateFileW among the imports read:\n%s\n' "$imports" >&2
  exit 1
fi
listing=$(grep -E ':(FindFirstFile|FindNextFile|NtQueryDirectoryFile|ZwQueryDirectoryFile)' <<<"$imports" || true)
count=$(grep -c . <<<"$listing" || true)
echo "functions imported that list a folder: $count"
if ((count != 0)); then
  printf '%s\n' "$listing" >&2
  exit 1
fi
classes=$(grep -rhoE 'GetFileInformationByHandleEx\([^,]*, *[A-Za-z]+' "$source/src" |
  sed 's/.*, *//' | sort -u)
if [[ -n $classes && $classes != FileStandardInfo ]]; then
  printf 'GetFileInformationByHandleEx asked for: %s\n' "$classes" >&2
  exit 1
fi

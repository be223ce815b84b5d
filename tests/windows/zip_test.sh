#!/usr/bin/env bash
# Builds the Windows ZIP from the build tree, checks what it holds, and runs
# the programs unpacked from it, morvalin.exe and morvalin-batch.exe, under
# Wine on the sample display file: each program is stripped of its debugging
# sections, needs no DLL but the system's, and gives the Linux program's
# bytes.
# Usage: zip_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
source "$source/tests/install/sample.sh"
for tool in cpack unzip x86_64-w64-mingw32-objdump; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
name=morvalin-$version-win64
zip=$work/out/$name.zip
[[ -f $zip ]] || { echo "no archive $zip; made: $(ls "$work/out")" >&2; exit 1; }

listing=$(unzip -Z1 "$zip" | LC_ALL=C sort)
expected="$name/LICENSE
$name/README.md
$name/changelog.txt
$name/morvalin-batch.exe
$name/morvalin-batch.txt
$name/morvalin.exe
$name/morvalin.txt"
if [[ $listing != "$expected" ]]; then
  printf 'archive holds:\n%s\n' "$listing" >&2
  exit 1
fi
unzip -q "$zip" -d "$work/unpacked"
here=$work/unpacked/$name
cmp "$here/LICENSE" "$source/LICENSE"
cmp "$here/README.md" "$source/README.md"
programs=(morvalin morvalin-batch)
# Each manual as text, CR LF ended: its sections as the page has them.
for program in "${programs[@]}"; do
  sections=$(grep -a -E '^[A-Z][A-Z ]+'$'\r''$' "$here/$program.txt" | tr -d '\r' | paste -sd,)
  expected_sections=$(sed -n 's/^\.SH //p' "$source/doc/$program.1" | tr -d '"' | paste -sd,)
  [[ $sections == "$expected_sections" ]] ||
    { echo "$program.txt sections: $sections (the page has $expected_sections)" >&2; exit 1; }
done
# The changelog: the source tree's, every line ended by CR LF.
cmp "$here/changelog.txt" <(sed 's/$/\r/' "$source/doc/changelog") ||
  { echo "changelog.txt is not doc/changelog with CR LF line ends" >&2; exit 1; }

for program in "${programs[@]}"; do
  exe=$here/$program.exe
  # No debugging sections (.debug_info, .debug_line, ...) and no symbol table.
  sections=$(x86_64-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  debug=$(grep -E '^\.(debug|zdebug)' <<<"$sections" | paste -sd' ' || true)
  [[ -z $debug ]] || { echo "$program.exe keeps debugging sections: $debug" >&2; exit 1; }
  [[ -n $sections ]] || { echo "objdump lists no sections of $program.exe" >&2; exit 1; }
  symbols=$(x86_64-w64-mingw32-objdump -t "$exe")
  if grep -q '^\[' <<<"$symbols"; then
    echo "$program.exe keeps its symbol table" >&2
    exit 1
  fi

  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -f |
    paste -sd' ')
  [[ $dlls == "KERNEL32.dll msvcrt.dll SHELL32.dll" ]] ||
    { echo "$program.exe needs: $dlls" >&2; exit 1; }

  # The program as an installed one, for the sample runs.
  cat > "$work/$program" <<SCRIPT
#!/bin/sh
exec '$build/wine-run' 'Z:$exe' "\$@"
SCRIPT
  chmod +x "$work/$program"
done
check_sample_run "$work/morvalin" "$work/run" "$source"
check_batch_sample_run "$work/morvalin-batch" "$work/batch-run" "$source"
echo "archive $(basename "$zip") holds the stripped programs, README.md, LICENSE, the manuals and" \
  "the changelog; the sample translates with each"

#!/usr/bin/env bash
# The Windows program under Wine and the Linux program built from the same
# sources, each run in a folder of its own with the same files and the same
# command line, with standard output redirected: the console bytes, the exit
# status and every file left must be the same, byte for byte. The inputs are
# the sample display file, every file of the reader's and the stripper's
# corpora, command lines with names of each kind the end-to-end tests use,
# and names with blanks and dots at the end of a component.
# Usage: same_as_linux.sh BUILD_DIR SOURCE_DIR LINUX_PROGRAM
set -euo pipefail
build=$1 source=$2 linux=$3
[[ -x $linux ]] || { echo "no Linux program at $linux" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0 failures=0

# same WHAT SETUP ARGS...: SETUP (shell code) makes the files in the current
# folder; the two programs then run there with ARGS.
same() {
  local what=$1 setup=$2
  shift 2
  cases=$((cases + 1))
  local run=$work/$cases
  mkdir -p "$run/linux" "$run/windows"
  (cd "$run/linux" && eval "$setup")
  (cd "$run/windows" && eval "$setup")
  local linux_status=0 windows_status=0
  (cd "$run/linux" && "$linux" "$@" > ../linux.console < /dev/null) || linux_status=$?
  (cd "$run/windows" && "$build/wine-run" "Z:$build/morvalin.exe" "$@" > ../windows.console \
    < /dev/null) || windows_status=$?
  if [[ $linux_status != "$windows_status" ]]; then
    echo "FAIL $what: exit status $windows_status on Windows, $linux_status on Linux" >&2
    failures=$((failures + 1))
  elif ! cmp -s "$run/linux.console" "$run/windows.console"; then
    echo "FAIL $what: the console bytes differ" >&2
    cmp "$run/linux.console" "$run/windows.console" >&2 || true
    failures=$((failures + 1))
  elif ! diff -r "$run/linux" "$run/windows" >&2; then
    echo "FAIL $what: the files left differ" >&2
    failures=$((failures + 1))
  fi
}

same "the sample" "cp '$source/examples/WELCOME.TXT' ." WELCOME.TXT
for corpus in reader stripper; do
  for input in "$source/fuzz/corpus/$corpus"/*; do
    same "$corpus corpus: $(basename "$input")" "cp '$input' IN.TXT" IN.TXT
  done
done

same "no argument" ":"
same "blanks only" ":" "  " " "
same "a lower-case name" "printf '@X0Fx\r\n' > bulletin.txt" bulletin.txt
same "a name without a dot" "printf '@X0Fx\r\n' > WELCOME" WELCOME
same "FILE. names FILE" "printf '@X0Fx\r\n' > FILE" FILE.
same "a second dot" "printf 'x\r\n' > ARCHIVE.TAR.GZ" ARCHIVE.TAR.GZ
same "a dot in a folder's name" "mkdir TEXT.DIR && printf '@X01a\r\n' > TEXT.DIR/WELCOME" \
  'TEXT.DIR\WELCOME'
same "two words" "printf 'x\r\n' > A.TXT" A.TXT B.TXT
same "its own output" "printf 'x\r\n' > MENU.NEW" MENU.NEW
same "a missing input" ":" MISSING.TXT
same "a folder as input" "mkdir SUB" SUB
same "a device word" ":" SCRN:
same "an existing output" "printf 'old' > BULLETIN.NEW" BULLETIN.TXT
same "an over-long line" "printf 'a\r\n@X01b\r\n%32767s\r\nc\r\n' '' > LONG.TXT" LONG.TXT
same "the longest line" "printf '%32766s\r\n' '' > LONG.TXT" LONG.TXT

# Blanks and dots at the end of a component: the name is looked up exactly
# as given, with a file of the trimmed name beside it or without; only an
# empty extension ("FILE.") names the entry without its dot, unless an entry
# has the dot. A device name followed by blanks is an ordinary name.
one_line="printf '@X0Fx\r\n' >"
same "blanks after the name, a file without them" "$one_line AB" "ab  "
same "blanks after the name, a file with them" "$one_line 'AB  '" "ab  "
same "a blank after the extension, a file without it" "$one_line FILE.TX" "FILE.TX "
same "a blank after the extension, a file with it" "$one_line 'FILE.TX '" "FILE.TX "
same "a blank before an empty extension" "$one_line FILE" "FILE ."
same "a blank after an empty extension" "$one_line FILE" "FILE. "
same "FILE. names an entry with the dot first" \
  "$one_line FILE && printf 'dot\r\n' > FILE." FILE.
same "a folder's empty extension, a folder with the dot" "mkdir SUB. && $one_line SUB./FILE" \
  'SUB.\FILE'
same "NUL and a blank" ":" "NUL "
same "NUL and a blank, a file of that name" "$one_line 'NUL '" "NUL "
same "NUL and a blank before the extension" ":" "NUL .TXT"
same "CON and a blank before the extension, a file of that name" "$one_line 'CON .TXT'" "CON .TXT"

echo "$((cases - failures)) passed, $failures failed"
((failures == 0))

#!/usr/bin/env bash
# A full disk under the Windows program: a file system of 64 KiB, mounted in
# the folder of the drive M: that the test run maps, holds an input whose
# output does not fit beside it. The run ends with the catch-all message and
# status 1, and the output keeps exactly the bytes the disk took, a prefix of
# the whole output. Needs the right to mount a file system (root); skipped
# without it.
# Usage: disk_full_test.sh BUILD_DIR DRIVE_M_FOLDER SOURCE_DIR
set -euo pipefail
build=$1 drive=$2 source=$3
source "$source/tests/install/sample.sh"

work=$(mktemp -d)
# A folder name of at most eight characters, as DOS names have.
small=$drive/FULL$((RANDOM % 10000))
mkdir -p "$small"
trap 'umount "$small" 2> /dev/null || true; rmdir "$small"; rm -rf "$work"' EXIT
mount -t tmpfs -o size=64k tmpfs "$small" 2> /dev/null ||
  { echo "no right to mount a file system" >&2; exit 77; }

lines() { awk -v code="$1" 'BEGIN { for (i = 0; i < 1500; i++) printf "%sline %d of the file\r\n", code, i }'; }
lines '@X0F' > "$small/IN.TXT"
lines '' > "$work/whole.out"
status=0
"$build/wine-run" "Z:$build/morvalin.exe" "M:\\${small##*/}\\IN.TXT" < /dev/null \
  > "$work/console" || status=$?
[[ $status == 1 ]] || { echo "exit status $status" >&2; exit 1; }
cmp "$work/console" <(console_ending_with "$line_catch_all") ||
  { echo "console bytes differ" >&2; exit 1; }
kept=$(stat -c %s "$small/IN.NEW")
whole=$(stat -c %s "$work/whole.out")
((kept > 0 && kept < whole)) || { echo "the output holds $kept of $whole bytes" >&2; exit 1; }
cmp -n "$kept" "$small/IN.NEW" "$work/whole.out" ||
  { echo "the output is not a prefix of the whole output" >&2; exit 1; }
echo "the disk took $kept of $whole bytes; the run ended with the catch-all message"

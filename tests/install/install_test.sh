#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, as `cmake --install` does for a
# user, and runs the installed programs, morvalin and morvalin-batch, on the
# sample display file.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
source "$(dirname "$0")/sample.sh"
command -v gzip > /dev/null || { echo "gzip is not installed" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"

# The programs, their manual pages, the copyright file and the changelog, in
# their usual places, and nothing else.
tree=$(cd "$work/prefix" && find . -mindepth 1 -printf '%p %M\n' | LC_ALL=C sort)
expected='./bin drwxr-xr-x
./bin/morvalin -rwxr-xr-x
./bin/morvalin-batch -rwxr-xr-x
./share drwxr-xr-x
./share/doc drwxr-xr-x
./share/doc/morvalin drwxr-xr-x
./share/doc/morvalin/changelog.gz -rw-r--r--
./share/doc/morvalin/copyright -rw-r--r--
./share/man drwxr-xr-x
./share/man/man1 drwxr-xr-x
./share/man/man1/morvalin-batch.1.gz -rw-r--r--
./share/man/man1/morvalin.1.gz -rw-r--r--'
if [[ $tree != "$expected" ]]; then
  printf 'installed tree:\n%s\n' "$tree" >&2
  exit 1
fi
for program in morvalin morvalin-batch; do
  check_man_page "$work/prefix/share/man/man1/$program.1.gz" "$source" "$program"
done
check_sample_run "$work/prefix/bin/morvalin" "$work/run" "$source"
check_batch_sample_run "$work/prefix/bin/morvalin-batch" "$work/batch-run" "$source"
echo "installed programs and manual pages are in place and the sample translates with each"

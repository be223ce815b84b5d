# Shared by the install and package tests: runs an installed program on the
# sample display file in a scratch directory of its own, with standard output
# redirected, and compares everything it leaves with what it must leave.

source "$(dirname "${BASH_SOURCE[0]}")/../testkit/console_lines.sh"

# The console of a run that ends with the line ENDING, standard output
# redirected: the banner, then that line.
console_ending_with() {
  printf '%s\r\n' "$line_banner" "$line_notice" '' "$1"
}

# The console of a good run: the banner, then the success message.
expected_console() {
  console_ending_with "$line_success"
}

# A program built for another processor runs under the emulator that the
# build names in MORVALIN_EMULATOR (empty for this machine's own programs).
runner=()
[[ -z ${MORVALIN_EMULATOR:-} ]] || runner=("$MORVALIN_EMULATOR")

# check_sample_run PROGRAM SCRATCH SOURCE_DIR
check_sample_run() {
  local program=$1 scratch=$2 source=$3
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  mkdir "$scratch"
  cp "$source/examples/WELCOME.TXT" "$scratch/"
  local status=0
  (cd "$scratch" && "${runner[@]}" "$program" WELCOME.TXT) > "$scratch.console" < /dev/null || status=$?
  if [[ $status -ne 0 ]]; then
    echo "the program at $program ended with status $status" >&2
    return 1
  fi
  cmp "$scratch.console" <(expected_console) || { echo "console bytes differ" >&2; return 1; }
  local files
  files=$(cd "$scratch" && find . -mindepth 1 -printf '%p\n' | sort)
  if [[ $files != $'./WELCOME.NEW\n./WELCOME.TXT' ]]; then
    printf 'the run left:\n%s\n' "$files" >&2
    return 1
  fi
  cmp "$scratch/WELCOME.TXT" "$source/examples/WELCOME.TXT" || { echo "the input changed" >&2; return 1; }
  cmp "$scratch/WELCOME.NEW" "$here/WELCOME.NEW" || { echo "the output differs" >&2; return 1; }
}

# The manual page as installed must be the page of the source tree.
check_man_page() {
  local installed=$1 source=$2
  gzip -dc "$installed" | cmp - "$source/doc/morvalin.1" || { echo "the manual page differs" >&2; return 1; }
}

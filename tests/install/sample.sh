# Shared by the install, package and ZIP tests: runs an installed program on
# the sample display file in a scratch directory of its own, with standard
# output redirected, and compares everything it leaves with what it must
# leave.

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
  run_on_sample "$scratch" "$source" "$program" WELCOME.TXT || return 1
  cmp "$scratch.console" <(expected_console) || { echo "console bytes differ" >&2; return 1; }
  check_sample_files "$scratch" "$source"
}

# The batch program on the sample, quiet: it writes nothing to standard output
# for a file it converts, and the file it leaves is the one morvalin leaves.
# check_batch_sample_run PROGRAM SCRATCH SOURCE_DIR
check_batch_sample_run() {
  local program=$1 scratch=$2 source=$3
  run_on_sample "$scratch" "$source" "$program" --quiet WELCOME.TXT || return 1
  [[ ! -s $scratch.console ]] ||
    { printf 'the quiet batch wrote:\n%s\n' "$(cat -v "$scratch.console")" >&2; return 1; }
  check_sample_files "$scratch" "$source"
}

# Copies the sample into a fresh SCRATCH and runs PROGRAM with ARGUMENTS
# there, standard output in SCRATCH.console; fails unless it exits with 0.
# run_on_sample SCRATCH SOURCE_DIR PROGRAM ARGUMENT...
run_on_sample() {
  local scratch=$1 source=$2 program=$3
  shift 3
  mkdir "$scratch"
  cp "$source/examples/WELCOME.TXT" "$scratch/"
  local status=0
  (cd "$scratch" && "${runner[@]}" "$program" "$@") > "$scratch.console" < /dev/null || status=$?
  if [[ $status -ne 0 ]]; then
    echo "the program at $program ended with status $status" >&2
    return 1
  fi
}

# What a good run on the sample leaves: the input as it was and the output.
# check_sample_files SCRATCH SOURCE_DIR
check_sample_files() {
  local scratch=$1 source=$2
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  local files
  files=$(cd "$scratch" && find . -mindepth 1 -printf '%p\n' | sort)
  if [[ $files != $'./WELCOME.NEW\n./WELCOME.TXT' ]]; then
    printf 'the run left:\n%s\n' "$files" >&2
    return 1
  fi
  cmp "$scratch/WELCOME.TXT" "$source/examples/WELCOME.TXT" || { echo "the input changed" >&2; return 1; }
  cmp "$scratch/WELCOME.NEW" "$here/WELCOME.NEW" || { echo "the output differs" >&2; return 1; }
}

# A program's manual page as installed must be the page of the source tree.
# check_man_page INSTALLED SOURCE_DIR PROGRAM
check_man_page() {
  local installed=$1 source=$2 program=$3
  gzip -dc "$installed" | cmp - "$source/doc/$program.1" ||
    { echo "the manual page of $program differs" >&2; return 1; }
}

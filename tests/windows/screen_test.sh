#!/usr/bin/env bash
# The Windows program's screen form at a real console: Wine shows a program's
# Win32 console on the terminal it runs in, so a tmux pane of a private tmux
# server, cleared first, runs the program under Wine, and the pane is read
# back once the program has ended: the rows shown, the last row, the cursor.
# Usage: screen_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
command -v tmux > /dev/null || { echo "tmux is not installed" >&2; exit 77; }

work=$(mktemp -d)
# Each check has a tmux server of its own, ended after it.
socket=$work/tmux-0.sock
checks=0
trap 'tmux -S "$socket" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
wine_run=$build/wine-run
program="Z:$build/morvalin.exe"
fill="Z:$build/tests/windows/console_fill.exe"
failures=0

tmux_() { tmux -u -S "$socket" -f /dev/null "$@"; }

# start_pane COLUMNS ROWS DIR: a pane of a tmux server of its own runs the
# script DIR/run.sh in DIR, with a UTF-8 locale.
start_pane() {
  checks=$((checks + 1))
  socket=$work/tmux-$checks.sock
  tmux_ new-session -d -x "$1" -y "$2" -c "$3" \
    "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 sh run.sh"
}

# wait_for FILE: until FILE is there and not empty, ten seconds at most.
wait_for() {
  for ((wait = 0; wait < 500; wait++)); do
    [[ -s $1 ]] && return 0
    sleep 0.02
  done
  return 1
}

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# The pane's rows, as many as it has, trailing blanks cut.
pane_rows() {
  local rows=$1
  tmux_ capture-pane -p | sed -n "1,${rows}p" | sed 's/ *$//'
  local shown
  shown=$(tmux_ capture-pane -p | sed -n "1,${rows}p" | wc -l)
  for ((i = shown; i < rows; i++)); do echo; done
}

# check WHAT COLUMNS ROWS DIR COMMAND STATUS EXPECTED_ROWS EXPECTED_CURSOR
# Runs COMMAND (shell words) in DIR in a cleared pane and compares its exit
# status with STATUS and the pane, once the command has ended, with
# EXPECTED_ROWS (one row a line) and the cursor with EXPECTED_CURSOR
# ("row,column", both from 1).
check() {
  local what=$1 columns=$2 rows=$3 dir=$4 command=$5 status=$6 expected=$7 cursor=$8
  rm -f "$dir/status"
  cat > "$dir/run.sh" <<EOF
printf '\033[H\033[2J'
$command
echo \$? > status
exec sleep 600
EOF
  start_pane "$columns" "$rows" "$dir"
  local shown=""
  if wait_for "$dir/status"; then
    # The pane may show the last bytes a moment after the run ended.
    for ((wait = 0; wait < 100; wait++)); do
      shown=$(pane_rows "$rows")
      [[ $shown == "$expected" ]] && break
      sleep 0.02
    done
  fi
  local at
  at=$(tmux_ display-message -p '#{cursor_y},#{cursor_x}')
  at="$((${at%,*} + 1)),$((${at#*,} + 1))"
  if [[ ! -s $dir/status ]]; then
    fail "$what: the run did not end"
  elif [[ $(< "$dir/status") != "$status" ]]; then
    fail "$what: exit status $(< "$dir/status"), not $status"
  elif [[ $shown != "$expected" ]]; then
    fail "$what: the pane shows"
    diff <(echo "$expected") <(echo "$shown") >&2 || true
  elif [[ $at != "$cursor" ]]; then
    fail "$what: the cursor stands at $at, not $cursor"
  else
    echo "ok   $what"
  fi
  tmux_ kill-server 2> /dev/null || true
}

# Rows 1 to N of a pane: the given rows, the rest blank.
rows_of() {
  local count=$1
  shift
  printf '%s\n' "$@" | sed 's/ *$//'
  for ((i = $#; i < count; i++)); do echo; done
}

source "$source/tests/testkit/console_lines.sh"
banner=$line_banner
notice=$line_notice
success=$line_success
# The overwrite message for BASE, its first line left whole.
overwrite_line() { printf '%s' "$line_overwrite_start$1$line_overwrite_after_base"; }

sample=$work/sample
mkdir "$sample"
cp "$source/examples/WELCOME.TXT" "$sample/"

check "the sample at the top of an 80-column screen" 80 25 "$sample" \
  "'$wine_run' '$program' WELCOME.TXT" 0 \
  "$(rows_of 25 "$banner" "$notice" "" "$success")" "5,1"
cmp "$sample/WELCOME.NEW" "$source/tests/install/WELCOME.NEW" || fail "the sample's output differs"

rm -f "$sample/WELCOME.NEW"
check "rows cut at exactly 40 columns" 40 25 "$sample" \
  "'$wine_run' '$program' WELCOME.TXT" 0 \
  "$(rows_of 25 "${banner:0:40}" "${banner:40}" "${notice:0:40}" "${notice:40}" "" "$success")" \
  "7,1"

# A console of two rows has no room for a text area above its last row: the
# messages are the lines a redirected standard output gets, and the whole
# window scrolls.
rm -f "$sample/WELCOME.NEW"
check "a console of two rows gets the lines of a redirected output" 80 2 "$sample" \
  "'$wine_run' '$program' WELCOME.TXT" 0 \
  "$(rows_of 2 "$success")" "2,1"

# A command typed on the bottom row leaves the cursor there: the run starts
# on the row above, scrolls only the rows above the last one, and leaves the
# cursor on the row after its last message.
rm -f "$sample/WELCOME.NEW"
mapfile -t numbers < <(seq 12 30)
check "only the rows above the last one scroll" 80 25 "$sample" \
  "'$wine_run' cmd.exe /c \"$fill 30 LAST & $program WELCOME.TXT\"" 0 \
  "$(rows_of 25 "${numbers[@]}" "$banner" "$notice" "" "$success" "" "LAST")" "24,1"

# The overwrite message with a base name of 46 characters: "A file named: "
# stays alone on its row, and the rest is cut at the 80th column.
long=$work/long
mkdir -p "$long/SUBDIR01/SUBDIR02/SUBDIR03/SUBDIR04/SUBDIR05"
echo old > "$long/SUBDIR01/SUBDIR02/SUBDIR03/SUBDIR04/SUBDIR05/X.NEW"
piece="SUBDIR01\\SUBDIR02\\SUBDIR03\\SUBDIR04\\SUBDIR05\\X$line_overwrite_after_base"
check "a message longer than the row goes on at the next row's start" 80 25 "$long" \
  "'$wine_run' '$program' 'SUBDIR01\\SUBDIR02\\SUBDIR03\\SUBDIR04\\SUBDIR05\\X.TXT'" 1 \
  "$(rows_of 25 "$banner" "$notice" "" "$line_overwrite_start" "${piece:0:80}" "${piece:80}" \
    "$line_overwrite_end")" "8,1"

# ESC in the command tail is shown as its glyph: the escape sequences would
# clear the screen and switch to line drawing, were they sent to the terminal.
escape=$work/escape
mkdir "$escape"
check "ESC shows as its glyph" 80 25 "$escape" \
  "'$wine_run' '$program' \"\$(printf 'kybd:\\033[2J\\033(0')\"" 1 \
  "$(rows_of 25 "$banner" "$notice" "" \
    "$(overwrite_line 'KYBD:←[2J←(0')" "$line_overwrite_end")" "6,1"

# BEL in a message sounds the bell and shows nothing. tmux marks the bell of
# a window that is not the current one: a second window is opened over the
# program's.
mkdir "$work/bell"
cat > "$work/bell/run.sh" <<SCRIPT
'$wine_run' '$program' "\$(printf 'kybd:\\007')"
echo \$? > status
exec sleep 600
SCRIPT
start_pane 80 25 "$work/bell"
tmux_ new-window
wait_for "$work/bell/status" || true
sleep 0.2
shown=$(tmux_ capture-pane -p -t :0 | sed -n '1,5p' | sed 's/ *$//')
expected=$(printf '%s\n' "$banner" "$notice" "" \
  "$(overwrite_line KYBD:)" "$line_overwrite_end")
if [[ $shown != "$expected" ]]; then
  fail "BEL sounds the bell: the pane shows"
  printf '%s\n' "$shown" >&2
elif [[ $(tmux_ display-message -p -t :0 '#{window_bell_flag}') != 1 ]]; then
  fail "BEL sounds the bell: no bell rang"
else
  echo "ok   BEL sounds the bell and shows nothing"
fi
tmux_ kill-server 2> /dev/null || true

# The interrupt key during a run is not acted on: the run completes, the
# output is whole, and the screen shows what a run shows. (The terminal is
# told not to echo the key itself, which Wine's console would not know of.)
big=$work/big
mkdir "$big"
line='a line of the display file'
awk -v line="$line" 'BEGIN { for (i = 0; i < 2000000; i++) printf "@X0F%s\r\n", line }' \
  > "$big/BIG.TXT"
whole=$((2000000 * (${#line} + 2)))
cat > "$big/run.sh" <<SCRIPT
trap : INT
stty -echoctl
printf '\033[H\033[2J'
'$wine_run' '$program' BIG.TXT
echo \$? > status
exec sleep 600
SCRIPT
start_pane 80 25 "$big"
wait_for "$big/BIG.NEW" || true
during=$(stat -c %s "$big/BIG.NEW" 2> /dev/null || echo none)
tmux_ send-keys C-c
wait_for "$big/status" || true
shown=$(pane_rows 25)
if [[ ! -s $big/status || $(< "$big/status") != 0 ]]; then
  fail "Ctrl-C during a run: exit status $(cat "$big/status" 2> /dev/null)"
elif [[ $shown != "$(rows_of 25 "$banner" "$notice" "" "$success")" ]]; then
  fail "Ctrl-C during a run: the pane shows"
  printf '%s\n' "$shown" >&2
elif [[ $(stat -c %s "$big/BIG.NEW") != "$whole" ]]; then
  fail "Ctrl-C during a run: the output holds $(stat -c %s "$big/BIG.NEW") bytes"
else
  echo "ok   Ctrl-C during a run is not acted on (sent at $during of $whole bytes)"
fi
tmux_ kill-server 2> /dev/null || true

# The tests of the console's control events, at the console of a pane.
mkdir "$work/events"
cat > "$work/events/run.sh" <<SCRIPT
'$wine_run' 'Z:$build/tests/windows/console_events_tests.exe' > log 2>&1
echo \$? > status
exec sleep 600
SCRIPT
start_pane 80 25 "$work/events"
# The key-wait test: a key typed ahead, then the key it waits for.
wait_for "$work/events/ready" && tmux_ send-keys x
wait_for "$work/events/waiting" && sleep 0.2 && tmux_ send-keys q
if wait_for "$work/events/status" && [[ $(< "$work/events/status") == 0 ]]; then
  echo "ok   the console's control events ($(grep -c '^\[       OK' "$work/events/log") tests)"
else
  fail "the console's control events:"
  cat "$work/events/log" >&2 2> /dev/null || true
fi
tmux_ kill-server 2> /dev/null || true

((failures == 0)) || exit 1

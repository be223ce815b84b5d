#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its file list, its
# control fields and what it holds: each program, morvalin and
# morvalin-batch, runs on the sample display file, each manual page is the
# one of the source tree, the changelog's newest entry is this version, the
# programs are hardened as Debian's are, and lintian finds nothing in the
# package that the package does not override.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION HARDENING CXX OBJECT...
# HARDENING is what the build gives its programs: full, unfortified (not
# optimised, so no fortified calls), static (linked fully statically) or
# none. CXX and the objects (the programs' own, their core library) are for
# the lines of hardening-check's report that the toolchain's own files
# decide.
set -euo pipefail
build=$1 source=$2 version=$3 hardening=$4 cxx=$5
shift 5
objects=("$@")
source "$(dirname "$0")/sample.sh"
for tool in dpkg-deb dpkg dpkg-shlibdeps file readelf objdump gzip lintian; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 77; }
done
command -v hardening-check > /dev/null ||
  { echo "hardening-check is not installed (package devscripts)" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
# A cross build's package is for its target's architecture, which the build
# names in MORVALIN_DEB_ARCHITECTURE.
arch=${MORVALIN_DEB_ARCHITECTURE:-$(dpkg --print-architecture)}
deb="$work/out/morvalin_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "no package $deb; made: $(ls "$work/out")" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
expected='drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/morvalin
-rwxr-xr-x root/root ./usr/bin/morvalin-batch
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/morvalin/
-rw-r--r-- root/root ./usr/share/doc/morvalin/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/morvalin/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/morvalin
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/morvalin-batch.1.gz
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
summary=$(dpkg-deb -f "$deb" Description)
summary=${summary%%$'\n'*}
[[ $summary == "strip PCBoard @X colour codes from text files" ]] ||
  { echo "description: $summary" >&2; exit 1; }

dpkg-deb -x "$deb" "$work/root"
programs=(morvalin morvalin-batch)
# The dependencies follow the linking: the C library for a dynamically linked
# program, none for a static one; the package's are those of both programs.
depends=$(dpkg-deb -f "$deb" Depends)
for name in "${programs[@]}"; do
  program="$work/root/usr/bin/$name"
  dynamic=$(readelf -d "$program" 2>&1 || true)
  if [[ $dynamic == *"(NEEDED)"* ]]; then
    [[ $depends == *"libc6 (>="* ]] ||
      { echo "$name is dynamically linked, but Depends: $depends" >&2; exit 1; }
    if [[ $dynamic == *"libtinfo"* ]]; then
      [[ $depends == *"libtinfo6"* ]] ||
        { echo "$name is linked with libtinfo, but Depends: $depends" >&2; exit 1; }
    fi
  else
    [[ -z $depends ]] || { echo "$name is statically linked, but Depends: $depends" >&2; exit 1; }
  fi
  kind=$(file -b "$program")
  [[ $kind == *", stripped"* ]] || { echo "the packaged $name is not stripped: $kind" >&2; exit 1; }
  sections=$(readelf -S -W "$program")
  if grep -q ' \.comment ' <<<"$sections"; then
    echo "the packaged $name keeps its .comment section" >&2
    exit 1
  fi
done

# The newest changelog entry names this version and is signed by the
# package's maintainer.
changelog=$(gzip -dc "$work/root/usr/share/doc/morvalin/changelog.gz")
[[ $(head -n 1 <<<"$changelog") == "morvalin ($version) "* ]] ||
  { echo "changelog starts: $(head -n 1 <<<"$changelog")" >&2; exit 1; }
signature=$(grep -m 1 '^ -- ' <<<"$changelog" | sed 's/^ -- \(.*>\)  .*/\1/')
[[ $signature == "$(dpkg-deb -f "$deb" Maintainer)" ]] ||
  { echo "changelog signed by: $signature" >&2; exit 1; }

# Debian's hardening check of each program: every line of its report "yes",
# but for those whose answer the toolchain's own files decide, checked then
# on the programs' own objects, and for those of features that the program's
# processor does not have, which are shown and not judged.
# - Control flow integrity (x86-64) and branch protection (64-bit ARM): the
#   linker marks the program only when every object it links is marked, the
#   C library's start files too; when those are not (as on Debian 12 and 13
#   for x86-64), every object of the program's own must be.
# - Stack clash protection: hardening-check looks for a probe loop, which the
#   compiler makes only where a function's stack grows by more than a page or
#   by a size known at run time; when there is none, no object of the
#   program's own may move its stack pointer down so (the static C++
#   runtime's own code is as its package built it).
# The mark each feature leaves in an object's notes, as readelf shows it.
cfi_mark='x86 feature: IBT, SHSTK'
branch_mark='AArch64 feature: BTI, PAC'
#   unmarked_start_files MARK
unmarked_start_files() {
  local file path notes
  for file in Scrt1.o crti.o crtn.o; do
    path=$("$cxx" -print-file-name="$file")
    notes=$(readelf -n "$path" 2>/dev/null || true)
    grep -qF "$1" <<<"$notes" || echo "$path"
  done
}
#   unmarked_objects MARK
unmarked_objects() {
  readelf -n "${objects[@]}" |
    awk -v mark="$1" '/^File: / { if (file != "" && !marked) print file; file = $2; marked = 0 }
         index($0, mark) { marked = 1 }
         END { if (file != "" && !marked) print file }'
}
# Whether the program's own objects are all marked where the start files are
# not: says so and succeeds, or names the unmarked objects and fails.
#   marked_where_start_files_are_not MARK WHAT
marked_where_start_files_are_not() {
  local start_files own
  start_files=$(unmarked_start_files "$1")
  [[ -n $start_files ]] || return 1
  own=$(unmarked_objects "$1")
  if [[ -z $own ]]; then
    echo "$2: every object of the program's own is marked;" \
      "the C library's start files are not: $(paste -sd' ' <<<"$start_files")"
    return 0
  fi
  printf 'objects without %s:\n%s\n' "$2" "$own" >&2
  return 1
}
# Intel syntax: "sub rsp,0x18"; a register or more than a page is growth the
# probes are for (objdump shows "sub rsp,-0x80", which shrinks the stack, as
# 0xffffffffffffff80).
unprobed_stack_growth() {
  objdump -d --no-show-raw-insn -M intel "${objects[@]}" |
    grep -E '\ssub\s+rsp,' |
    grep -Ev '\ssub\s+rsp,0x([0-9a-f]{1,3}|1000|ffffffffffff[0-9a-f]{4})$' || true
}
# hardening-check finds control flow protection and stack clash probes in
# x86-64 programs only (it reads x86 notes and x86 instructions); for a
# program of another processor those two lines are shown and not judged.
# Branch protection is a feature of 64-bit ARM programs alone: for a program
# of another processor its line (which Debian 13's hardening-check shows for
# every program) is not judged either.
#   check_hardening PROGRAM
check_hardening() {
  local program=$1
  local machine report line name result growth
  machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
  # Its report is on standard output; objdump's complaints about a program
  # it cannot disassemble are not part of it.
  report=$(hardening-check "$program" 2> /dev/null || true)
  printf '%s\n' "$report"
  local failed=()
  while IFS= read -r line; do
    name=${line%%:*} result=${line#*: }
    name=${name#"${name%%[! ]*}"}
    [[ $result == yes* ]] && continue
    if [[ $machine != *X86-64* && ($name == "Control flow integrity" ||
      $name == "Stack clash protection") ]]; then
      echo "$name: not judged for a program for $machine, which hardening-check cannot read for it"
      continue
    fi
    if [[ $machine != *AArch64* && $name == "Branch Protection" ]]; then
      echo "$name: not judged for a program for $machine, which has no such feature"
      continue
    fi
    case $name in
      "Fortify Source functions")
        [[ $hardening == unfortified ]] && continue
        ;;
      "Control flow integrity")
        marked_where_start_files_are_not "$cfi_mark" "control flow protection" && continue
        ;;
      "Branch Protection")
        marked_where_start_files_are_not "$branch_mark" "branch protection" && continue
        ;;
      "Stack clash protection")
        if [[ $result == "unknown, no -fstack-clash-protection instructions found" ]]; then
          growth=$(unprobed_stack_growth)
          if [[ -z $growth ]]; then
            echo "stack clash protection: no object of the program's own grows its stack" \
              "by more than a page or by a size known only at run time"
            continue
          fi
          printf 'stack growth without probes:\n%s\n' "$growth" >&2
        fi
        ;;
    esac
    failed+=("$line")
  done < <(tail -n +2 <<<"$report")
  if ((${#failed[@]})); then
    printf 'hardening-check of the packaged %s:\n' "${program##*/}" >&2
    printf '%s\n' "${failed[@]}" >&2
    return 1
  fi
}
if [[ $hardening == none ]]; then
  echo "built without hardening (MORVALIN_HARDEN is off): hardening-check not run"
elif [[ $hardening == static ]]; then
  echo "linked fully statically (MORVALIN_STATIC, for runs under an emulator), with no loader" \
    "to bind it: hardening-check not run; the optimised build's package is checked"
else
  for name in "${programs[@]}"; do
    check_hardening "$work/root/usr/bin/$name" || exit 1
  done
fi

# Debian's package checker, pedantic and with its informational tags: every
# tag it shows fails, since the package overrides, with its reasons, the tags
# it earns on purpose (usr/share/lintian/overrides/morvalin).
# Built without optimisation, the program has no fortified call, which
# lintian reports: that one tag is not shown then.
# Linked fully statically, for the runs under an emulator, it holds the C
# library and ncurses' terminfo library, which lintian reports: those two
# tags are not shown then (the optimised build's package is linked as
# Debian's are).
unshown=()
if [[ $hardening == unfortified ]]; then
  unshown=(--suppress-tags hardening-no-fortify-functions)
elif [[ $hardening == static ]]; then
  unshown=(--suppress-tags hardening-no-fortify-functions,embedded-library,statically-linked-binary)
fi
status=0
lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
  "${unshown[@]}" "$deb" > "$work/lintian.log" 2>&1 || status=$?
tags=$(grep -v '^running with root privileges' "$work/lintian.log" || true)
if [[ $status -ne 0 || -n $tags ]]; then
  printf 'lintian (status %d):\n%s\n' "$status" "$tags" >&2
  exit 1
fi

for name in "${programs[@]}"; do
  check_man_page "$work/root/usr/share/man/man1/$name.1.gz" "$source" "$name"
done
check_sample_run "$work/root/usr/bin/morvalin" "$work/run" "$source"
check_batch_sample_run "$work/root/usr/bin/morvalin-batch" "$work/batch-run" "$source"
# The batch program names this version on the first line of --version.
batch_version=$("${runner[@]}" "$work/root/usr/bin/morvalin-batch" --version < /dev/null)
batch_version=${batch_version%%$'\n'*}
[[ $batch_version == "morvalin-batch $version" ]] ||
  { echo "morvalin-batch --version says: $batch_version" >&2; exit 1; }
echo "package $(basename "$deb") holds the programs and their manual pages;" \
  "Depends: ${depends:-none}; lintian finds nothing it does not override"

#!/usr/bin/env bash
# Checks DupSweep as it is installed, not as it is built.
#
#   check_install.sh prefix [BUILD_DIR]  cmake --install into a scratch prefix; the
#                                        installed program runs from another folder
#                                        and its manual page renders without warnings
#   check_install.sh deb [BUILD_DIR]     cpack -G DEB into a scratch folder; the
#                                        package holds the program, the compressed
#                                        page, the copyright, the changelog and the
#                                        bash completion, says what it depends on,
#                                        and lintian (where installed) finds no error
#   check_install.sh apt [BUILD_DIR]     (root) installs that package with apt-get,
#                                        runs `dupsweep` and `man dupsweep`, removes
#                                        it again and checks that it is gone
#   check_install.sh docs                the README holds the sections a user needs,
#                                        its quick start names scripts that exist,
#                                        and it links the design note, which holds
#                                        the layout, the tests and the benchmarks
#
# Without BUILD_DIR the program is configured and built in the scratch folder.
# Needs cmake and a compiler; `prefix` needs man-db, `deb` and `apt` need
# dpkg-dev. A missing tool skips the check (exit 77), except under CI.
set -euo pipefail

mode=${1:?usage: check_install.sh prefix|deb|apt|docs [BUILD_DIR]}
build=${2:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dupsweep-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    [[ -n ${CI:-} ]] && fail "$tool is not installed"
    echo "SKIP: $tool is not installed" >&2
    exit 77
  done
}

if [[ -z $build && $mode != docs ]]; then
  build=$scratch/build
  cmake -S "$source_dir" -B "$build" -DDUPSWEEP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target dupsweep >/dev/null
fi

# One 70-byte record: text, eight-digit signature, CR LF.
record() { printf '%-60s%s\r\n' "picture $1" "$2"; }

# Converts a five-record log with two repeats, run as `dupsweep` from PATH in
# a folder of its own with the name typed in lower case, and checks the screen
# and every file against what the records must give.
check_conversion() {
  local work=$scratch/work
  rm -rf "$work" && mkdir -p "$work"
  (
    cd "$work"
    { record 1 0000000A; record 2 1234ABCD; record 3 0000000A; record 4 FFFFFFFF;
      record 5 1234ABCD; } >scan.log
    cp scan.log "$scratch/original"
    status=0
    echo y | dupsweep scan.log >"$scratch/screen" || status=$?
    [[ $status -eq 0 ]] || fail "conversion ended with exit status $status"
    sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/HH:MM:SS/g' "$scratch/screen" >"$scratch/screen.masked"
    cat >"$scratch/screen.expected" <<'EOF'
DupSweep 1.2, PicScan 4.0 Log Conversion Utility
Keeps the first line of every signature and moves the repeats aside.

Old LOG file: SCAN.LOG, ( 5  lines, Approx.   0.00 minute(s))
Do you want to proceed (y/N)? y

New LOG file: SCAN.LOG
    TRE file: SCAN.TRE
    DUP file: SCAN.DUP

Working on line:  5 

Dupe(s) found:  2 
Worst case:  2  disk accesses.
Started at HH:MM:SS, Ended at HH:MM:SS
Done!
EOF
    diff -u "$scratch/screen.expected" "$scratch/screen.masked" >&2 ||
      fail "the screen of the conversion differs"
    cmp -s "$scratch/original" SCAN.OLD || fail "SCAN.OLD is not the log as it was"
    # The new log keeps the name the log had on disk; the screen shows it in
    # capitals.
    cmp -s <(record 1 0000000A; record 2 1234ABCD; record 4 FFFFFFFF) scan.log ||
      fail "scan.log is not records 1, 2 and 4"
    cmp -s <(record 3 0000000A; record 5 1234ABCD) SCAN.DUP || fail "SCAN.DUP is not records 3 and 5"
    # Nodes (key, line, left, right), little-endian: A is the root, 1234ABCD
    # its right child, FFFFFFFF the right child of that.
    local tree
    tree=$(od -An -v -tx1 SCAN.TRE | tr -d ' \n')
    local root=0a000000010000000000000002000000 second=cdab3412020000000000000003000000
    local third=ffffffff030000000000000000000000
    [[ $tree == "$root$second$third" ]] || fail "SCAN.TRE holds $tree"
    local files
    files=$(find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
    [[ $files == "SCAN.DUP SCAN.OLD SCAN.TRE scan.log " ]] || fail "the folder holds $files"
  )
}

# The usage line and its exit status, from a folder without any log.
check_usage() {
  local out status=0
  out=$(cd "$scratch" && dupsweep) || status=$?
  [[ $status -eq 255 ]] || fail "dupsweep without a name ended with $status, not 255"
  [[ $out == "Usage: DupSweep <LogFileName>" ]] || fail "dupsweep without a name printed: $out"
}

# The files every installation holds, under its prefix.
readonly installed_files="bin/dupsweep share/bash-completion/completions/dupsweep \
share/doc/dupsweep/changelog.gz share/doc/dupsweep/copyright share/man/man1/dupsweep.1.gz "

# What the bash completion offers for the words typed so far, the last one
# being completed, in a folder holding scan.log and -x.log.
complete_words() {
  local completion=$1
  shift
  (
    cd "$scratch/complete"
    # shellcheck source=/dev/null
    source "$completion"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _dupsweep
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
  )
}

# Options where a word starts with "-", file names elsewhere and after "--".
check_completion() {
  local completion=$1 got
  mkdir -p "$scratch/complete" && touch "$scratch/complete/scan.log" "$scratch/complete/-x.log"
  got=$(complete_words "$completion" dupsweep --d)
  [[ $got == "--dry-run " ]] || fail "completing --d gives: $got"
  got=$(complete_words "$completion" dupsweep -)
  for option in -y --yes -n --dry-run --check --undo --memory --threads -h --help -V --version; do
    [[ " $got" == *" $option "* ]] || fail "completing - does not offer $option: $got"
  done
  got=$(complete_words "$completion" dupsweep --threads "")
  [[ -z ${got// /} ]] || fail "completing the count after --threads gives: $got"
  got=$(complete_words "$completion" dupsweep -y sc)
  [[ $got == "scan.log " ]] || fail "completing sc gives: $got"
  got=$(complete_words "$completion" dupsweep -- -)
  [[ $got == "-x.log " ]] || fail "completing - after -- gives: $got"
}

check_prefix() {
  need man
  local prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local installed
  installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort | tr '\n' ' ')
  [[ $installed == "$installed_files" ]] || fail "the prefix holds: $installed"
  check_completion "$prefix/share/bash-completion/completions/dupsweep"
  PATH=$prefix/bin:$PATH
  check_usage
  check_conversion

  local page=$prefix/share/man/man1/dupsweep.1.gz warnings text
  warnings=$(MANROFFSEQ='' LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l warns: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "THE DIALOGUE" \
    "WHEN A RUN FAILS OR IS STOPPED" "EXIT STATUS" ERRORS EXAMPLES FILES LIMITS "SEE ALSO"; do
    grep -qx "$heading" <<<"$text" || fail "the manual page has no section $heading"
  done
  local width
  width=$(LC_ALL=C.UTF-8 wc -L <<<"$text")
  ((width <= 80)) || fail "the manual page is $width columns wide, not 80"
}

# Builds the package in the scratch folder and prints its path.
build_deb() {
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  local debs=("$scratch"/package/dupsweep_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single dupsweep_*.deb"
  echo "${debs[0]}"
}

check_deb() {
  need cpack dpkg-deb dpkg-shlibdeps
  local deb
  deb=$(build_deb)
  local arch version
  arch=$(dpkg --print-architecture)
  version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt")
  [[ $(basename "$deb") == "dupsweep_${version}_${arch}.deb" ]] ||
    fail "the package is named $(basename "$deb")"
  [[ $(dpkg-deb -f "$deb" Package) == dupsweep ]] || fail "the package is not named dupsweep"
  [[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "the package's section is not utils"
  [[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "the package does not depend on libc6"
  local files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort |
    tr '\n' ' ')
  [[ $files == "$installed_files" ]] || fail "the package holds: $files"
  [[ $(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/dupsweep/changelog.gz |
    gzip -dc | head -1) == "dupsweep ($version) "* ]] || fail "the changelog is not of $version"
  if command -v lintian >/dev/null; then
    local findings status=0
    findings=$(lintian --fail-on error "$deb" 2>&1) || status=$?
    findings=$(grep -v '^running with root privileges' <<<"$findings" || true)
    [[ $status -eq 0 ]] || fail "lintian finds errors: $findings"
    [[ -z $findings ]] || echo "lintian: $findings" >&2
  elif [[ -n ${CI:-} ]]; then
    fail "lintian is not installed"
  fi
}

check_apt() {
  need cpack dpkg-deb dpkg-shlibdeps apt-get man
  [[ $(id -u) -eq 0 ]] || fail "installing the package needs root"
  if dpkg -s dupsweep >/dev/null 2>&1; then
    fail "a dupsweep package is installed already; remove it first"
  fi
  local deb
  deb=$(build_deb)
  trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y dupsweep >/dev/null 2>&1 || true
        rm -rf "$scratch"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get install failed"; }
  [[ $(command -v dupsweep) == /usr/bin/dupsweep ]] || fail "dupsweep is not /usr/bin/dupsweep"
  check_usage
  check_conversion
  man -w dupsweep >/dev/null || fail "man finds no page dupsweep"
  check_completion /usr/share/bash-completion/completions/dupsweep
  MANWIDTH=80 man dupsweep 2>/dev/null | grep -q "^EXIT STATUS" || fail "man dupsweep shows no EXIT STATUS"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y dupsweep >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt-get remove failed"; }
  ! dpkg -s dupsweep >/dev/null 2>&1 || fail "the package is still installed"
  for file in $installed_files; do
    [[ ! -e /usr/$file ]] || fail "apt-get remove left /usr/$file behind"
  done
  hash -r
  ! command -v dupsweep >/dev/null || fail "dupsweep is still on PATH"
}

# The headings of a Markdown file, one a line, without their marks.
headings() { sed -nE 's/^#{2,3} (.*)$/\1/p' "$1"; }

# The README is for users; whatever is for those who change the code lies in
# the design note it links to. Both keep the sections that others point to.
check_docs() {
  local readme=$source_dir/README.md design=$source_dir/docs/design.md
  [[ -f $design ]] || fail "there is no docs/design.md"
  local section
  while IFS= read -r section; do
    headings "$readme" | grep -qxF "$section" || fail "the README has no section $section"
  done <<'EOF'
Quick start
Installation
Usage
Checking a converted set
Putting a converted set back
Windows
Files written
When a run fails or is stopped
Shared folders and hostile files
Exit codes
Error numbers
Limits
Performance
EOF
  for section in Layout Tests Benchmarks; do
    headings "$design" | grep -qxF "$section" || fail "docs/design.md has no section $section"
    ! headings "$readme" | grep -qxF "$section" || fail "the README still has the section $section"
  done
  grep -qF '(docs/design.md)' "$readme" || fail "the README does not link docs/design.md"
  # The quick start's two commands, as a user types them.
  for script in demo.sh test.sh; do
    grep -qE "^\./$script( |$)" "$readme" || fail "the quick start does not run ./$script"
    [[ -x $source_dir/$script ]] || fail "$script is not an executable script"
  done
  # Every relative link leads to a file of the tree.
  local file target
  for file in "$readme" "$design"; do
    while IFS= read -r target; do
      [[ -e $(dirname "$file")/$target ]] || fail "$(basename "$file") links $target, which is not there"
    done < <(grep -oE '\]\([^)#:]+\)' "$file" | sed -E 's/^\]\((.*)\)$/\1/')
  done
}

case $mode in
  prefix) check_prefix ;;
  docs) check_docs ;;
  deb) check_deb ;;
  apt) check_apt ;;
  *) fail "unknown check $mode" ;;
esac
echo "PASS: install check $mode"

#!/usr/bin/env bash
# The Windows build, checked under Wine:
#   1. cross-build the program and the tests into BUILD_WIN (build-win);
#   2. run the unit and piped end-to-end tests under Wine (CTest);
#   3. convert the bundled sample with the Windows program and with the Linux
#      one (BUILD, built here when missing): scan.log (the new log keeps the
#      log's name), SCAN.OLD, SCAN.DUP and SCAN.TRE must be equal byte for byte, and the screens equal once the
#      Windows line ends (CR LF, every one of them) are LF; then once more on
#      Wine's console, through `script`;
#   4. make the ZIP package and check what it holds.
# Each step prints how long it took. Needs g++-mingw-w64-x86-64-posix, wine,
# wine64, libgtest-dev (GoogleTest's sources), cmake and unzip.
#   check_windows.sh [BUILD_WIN] [BUILD]
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
build_win=${1:-build-win}
build_linux=${2:-build}
jobs=$(nproc 2>/dev/null || echo 2)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dupsweep-windows-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Wine quietly: no diagnostics of its own, no offer to install its .NET or
# HTML engines, nothing read from a terminal.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine || command -v wine64)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

timed() {
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  local tenths=$(((end - start) / 100000000))
  printf '%s: %d.%d s\n' "$name" $((tenths / 10)) $((tenths % 10)) | tee -a "$scratch/times"
}

prepare_wine() {
  # A fresh prefix is made once; later runs reuse it.
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  "${wine}server" --wait 2>/dev/null || wineserver --wait 2>/dev/null || true
}

cross_build() {
  cmake -S . -B "$build_win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPSWEEP_WERROR=ON >/dev/null
  cmake --build "$build_win" -j "$jobs" >/dev/null
  [[ -f $build_win/dupsweep.exe ]] || fail "no $build_win/dupsweep.exe"
  # Linked statically: nothing but the system's own DLLs.
  if x86_64-w64-mingw32-objdump -p "$build_win/dupsweep.exe" | grep -i 'DLL Name' |
    grep -viE 'kernel32|msvcrt|user32|advapi32|shell32|api-ms-win' >&2; then
    fail "dupsweep.exe needs a DLL of the compiler's"
  fi
}

run_tests() {
  # Wine itself now and then drops a program's connection to its server
  # ("recvmsg: Connection reset by peer") on a loaded machine: a test that
  # fails is run once more, on its own, and must pass then. A fault of the
  # program fails both times.
  ctest --test-dir "$build_win" --output-on-failure -j "$jobs" </dev/null ||
    ctest --test-dir "$build_win" --rerun-failed --output-on-failure </dev/null
}

# Converts a fresh copy of the sample in $1 with the program $2..., keeping
# the screen in $1/screen.
convert_sample() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp sample/scan.log "$dir/"
  (cd "$dir" && echo y | "$@" scan.log >screen) || fail "conversion in $dir: exit $?"
}

compare_sample() {
  if [[ ! -x $build_linux/dupsweep ]]; then
    cmake -S . -B "$build_linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build_linux" -j "$jobs" --target dupsweep >/dev/null
  fi
  convert_sample "$scratch/linux" "$source_dir/$build_linux/dupsweep"
  convert_sample "$scratch/windows" "$wine" "$source_dir/$build_win/dupsweep.exe"
  # The same names: the new log keeps the log's own, the others are in
  # capitals.
  [[ $(cd "$scratch/linux" && ls | LC_ALL=C sort | tr '\n' ' ') == \
     "$(cd "$scratch/windows" && ls | LC_ALL=C sort | tr '\n' ' ')" ]] ||
    fail "the outputs' names differ: $(ls "$scratch/windows" | tr '\n' ' ')"
  for file in scan.log SCAN.OLD SCAN.DUP SCAN.TRE; do
    cmp "$scratch/linux/$file" "$scratch/windows/$file" || fail "$file differs"
  done
  local lf crlf
  lf=$(tr -cd '\n' <"$scratch/windows/screen" | wc -c)
  crlf=$(grep -c $'\r$' "$scratch/windows/screen" || true)
  [[ $lf -gt 0 && $lf -eq $crlf ]] || fail "Windows screen: $lf line ends, $crlf of them CR LF"
  # The run's own times may differ by a second or so between the two runs.
  local times='s/^Started at [0-9:]*, Ended at [0-9:]*$/Started at <time>, Ended at <time>/'
  sed "$times" "$scratch/linux/screen" >"$scratch/linux.screen"
  tr -d '\r' <"$scratch/windows/screen" | sed "$times" >"$scratch/windows.screen"
  diff "$scratch/linux.screen" "$scratch/windows.screen" || fail "the screens differ"
  echo "Sample conversion, Linux (left) and Windows under Wine (right, CR LF shown as ^M):"
  paste -d '|' <(expand "$scratch/linux/screen" | awk '{printf "%-70s\n", $0}') \
    <(cat -v "$scratch/windows/screen")
  echo "scan.log, SCAN.OLD, SCAN.DUP and SCAN.TRE are equal byte for byte."

  # Once more on a console: Wine's own, on a pseudo-terminal. The answer is
  # typed ahead and waits in the console's input, as in a keyboard buffer.
  mkdir -p "$scratch/console"
  cp sample/scan.log "$scratch/console/"
  (cd "$scratch/console" && printf 'y\r' |
    script -qec "$wine $source_dir/$build_win/dupsweep.exe scan.log" /dev/null >screen) ||
    fail "conversion on the console: exit $?"
  grep -q '^Done!' "$scratch/console/screen" || fail "no Done! on the console"
  for file in scan.log SCAN.OLD SCAN.DUP SCAN.TRE; do
    cmp "$scratch/linux/$file" "$scratch/console/$file" || fail "$file differs (console)"
  done
  echo "On the console too."
}

check_package() {
  (cd "$build_win" && cpack -G ZIP >/dev/null)
  local zip=$build_win/dupsweep-1.2.0-win64.zip
  [[ -f $zip ]] || fail "no $zip"
  local listing page
  listing=$(unzip -l "$zip")
  echo "$listing"
  for member in dupsweep.exe README.md dupsweep.txt; do
    grep -q "dupsweep-1.2.0-win64/$member\$" <<<"$listing" || fail "$member missing from $zip"
  done
  page=$(unzip -p "$zip" dupsweep-1.2.0-win64/dupsweep.txt)
  grep -q $'^NAME\r$' <<<"$page" || fail "the manual page is not rendered as text with CR LF"
}

timed "Wine prefix" prepare_wine
timed "cross-build" cross_build
timed "tests under Wine" run_tests
timed "sample conversion" compare_sample
timed "ZIP package" check_package
echo "Windows steps:"
cat "$scratch/times"

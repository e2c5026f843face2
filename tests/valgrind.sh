#!/usr/bin/env bash
# Runs the unit tests and the fault tests under valgrind's memcheck, in a
# build without sanitizers: an invalid read or write, a jump on an
# uninitialised value or a leaked block fails the run. The fault tests that
# start the program run it under memcheck as well. Left out, to finish in a
# few minutes: the fault injection over a log of several cache blocks (one
# host error of it is kept) and with a team of threads (one host error on a
# small log is kept), the kills at random moments and the stop signals,
# whose million-record log is slow to check under memcheck.
#
#   tests/valgrind.sh                  build in build-valgrind, run all
#   VALGRIND_BUILD_DIR=dir tests/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VALGRIND_BUILD_DIR:-build-valgrind}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPSWEEP_TESTS=ON -DDUPSWEEP_SANITIZE=OFF \
  -DDUPSWEEP_WERROR=ON
unit_tests=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(test_[a-z_]*\)$/\1/p')
cmake --build "$build" -j "$jobs" --target dupsweep dupsweep_fault_injection_tests \
  dupsweep_fault_program_tests $unit_tests

# One line per run: a name, then the test executable and its arguments.
runs=()
for t in $unit_tests; do
  runs+=("$t $(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)")
done
runs+=("fault_injection $build/tests/faults/dupsweep_fault_injection_tests \
--gtest_filter=*Small*:*SeveralBlocksStale_ENOSPC:*ThreadsStale_ENOSPC")
runs+=("fault_program $build/tests/faults/dupsweep_fault_program_tests \
--gtest_filter=-Crash.*:Signals/*")

logs="$build/valgrind"
mkdir -p "$logs"
run_one() {
  local name=$1
  shift
  # --fair-sched: memcheck runs one thread at a time, and by default a thread
  # that spins on system calls (the swap-race test's swapper) can keep the
  # others from ever running again.
  if DUPSWEEP_TEST_VALGRIND=valgrind valgrind --quiet --fair-sched=yes --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$@" >"$logs/$name.log" 2>&1; then
    echo "$name: clean"
  else
    echo "$name: FAILED (exit $?, see $logs/$name.log)"
    grep -E '^==[0-9]+==|\[  FAILED  \]' "$logs/$name.log" | head -20 || true
  fi
}
export -f run_one
export logs

# set -f: the test filters are no file patterns.
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -I{} bash -c 'set -f; run_one {}' | tee "$logs/summary.txt"
failed=$(grep -c ': FAILED' "$logs/summary.txt" || true)
passed=$(grep -c ': clean' "$logs/summary.txt" || true)
echo "valgrind: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq "${#runs[@]}" ]

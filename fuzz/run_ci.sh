#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a short,
# fixed time, starting from its seed corpus in fuzz/corpus/<target>/. New
# inputs go to a scratch folder, so the committed corpus stays as it is; an
# input that breaks a target is kept in the build folder and named in the
# output. Exits non-zero when any target failed.
#
#   fuzz/run_ci.sh               20 seconds per target
#   FUZZ_SECONDS=300 fuzz/run_ci.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(hex_to_key first_field upper_case base_name wildcard index_diff)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDUPSWEEP_FUZZ=ON -DDUPSWEEP_TESTS=OFF -DDUPSWEEP_WERROR=ON
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  log="$build/fuzz/$target.log"
  printf '%-12s %ss ... ' "$target" "$seconds"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "clean, ${runs:-?} inputs"
  else
    echo "FAILED (see $log)"
    grep -E 'fails:|ERROR|SUMMARY|Test unit written' "$log" | head -5 || true
    failed+=("$target")
  fi
done
total=${#targets[@]}
echo "fuzz: $((total - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]

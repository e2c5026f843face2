#!/usr/bin/env bash
# Times DupSweep against the usual awk one-liner and against cp on generated
# scanner logs, and checks that DupSweep and the one-liner split each log the
# same way.
#
#   bench/run.sh [--quick] [--large | --large-only | --check-sets] [--runs N] [--keep]
#
# Builds the program and the log generator in Release (BUILD_DIR, default
# build-bench), writes the logs into a temporary directory (TMPDIR; the full
# run needs about 4 GB there), and runs every contender N times (default 5,
# --quick 3), alternating, each DupSweep run on a fresh copy of the log with
# the answer piped in, then dupsweep --check on the set it made; DupSweep
# runs with its default threads and again with --threads 1, whose outputs
# must be the same. Prints the
# median wall times, the ratios, DupSweep's peak resident memory (also per
# distinct key), the check's time and memory against its conversion's, and
# whether the targets are met. Then the memory budget: the 30M-record log (3M
# with --quick) under --memory 64M against cp, its outputs compared with a run
# without a budget, and the 10M-record log (500k with --quick) under --memory
# 64M against the bounded-memory way of removing repeats in order with
# coreutils (number the lines, sort -u -S 64M on the key, sort back by
# number); each set a conversion under a budget made is checked under the
# same budget, timed against that conversion. --large adds the 100M-record
# log (7 GB; about 30 GB in TMPDIR) with the default budget and under
# --memory 256M, at most 3 runs of each; --large-only times that log alone
# (no mawk: it would take minutes a run). --check-sets times only the check
# against the conversion that made the set, at the same moment from the same
# build: a 10M-record log (a tenth repeats) and a 40M-record log with many
# repeats (half of them; about 3 GB, 9 GB in TMPDIR), each converted and
# checked with the default budget and threads, and again under --memory 64M.
#
# Targets: those of the whole-program speed and memory issue (at most 3 x cp
# and 0.05 x mawk on every log, the large log at most 11 x the small one;
# under --memory 64M at most 3 x cp in at most 80 MB and 0.1 x the coreutils
# pipeline; the 100M log at most 2 x cp with the default budget, and under
# --memory 256M at most 3 x cp in at most 272 MB); --check at most its
# conversion's time, under a budget in at most the conversion's RSS target).
#
# Needs cmake and a C++ compiler; mawk (Debian package mawk) for the
# comparison; /usr/bin/time (package time) for peak memory, else it is read
# from /proc while the program runs. Installs nothing.
#
# Exit status: 0 all well, 1 a setup failure or outputs that differ from the
# one-liner's, 2 a target missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=5
quick=0
keep=0
large_run=0
large_only=0
check_sets=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; runs=3 ;;
    --large) large_run=1 ;;
    --large-only) large_run=1; large_only=1 ;;
    --check-sets) check_sets=1; large_only=1 ;;
    --runs) runs=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--quick] [--large | --large-only | --check-sets] [--runs N] [--keep]" >&2; exit 1 ;;
  esac
  shift
done

if [ $quick = 1 ]; then
  small=50000 large=500000 budgeted=3000000
else
  small=1000000 large=10000000 budgeted=30000000
fi
huge=100000000

note() { printf '%s\n' "$*" >&2; }

# --- tools ------------------------------------------------------------------
have_mawk=1
command -v mawk >/dev/null || { have_mawk=0; note "mawk not found (Debian package mawk): no comparison with the one-liner, no output check"; }
have_time=1
[ -x /usr/bin/time ] || { have_time=0; note "/usr/bin/time not found (Debian package time): peak memory read from /proc/PID/status instead"; }

# --- build ------------------------------------------------------------------
note "building in $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDUPSWEEP_TESTS=OFF \
  -DDUPSWEEP_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target dupsweep genlog >/dev/null
dupsweep=$build/dupsweep
genlog=$build/bench/genlog

work=$(mktemp -d "${TMPDIR:-/tmp}/dupsweep-bench-XXXXXX")
if [ $keep = 0 ]; then trap 'rm -rf "$work"' EXIT; else note "keeping $work"; fi

# --- measuring --------------------------------------------------------------
# Seconds since the epoch, with microseconds.
if [ -n "${EPOCHREALTIME:-}" ]; then
  now() { printf '%s' "$EPOCHREALTIME"; }
else
  now() { date +%s.%N; }
fi

# peak_of CMD...: runs CMD (standard input passed on) and writes its peak
# resident memory in KiB to $work/peak. Without /usr/bin/time the high-water
# mark is read from /proc every 10 ms while the command runs.
peak_of() {
  if [ $have_time = 1 ]; then
    /usr/bin/time -f %M -o "$work/peak" "$@"
  else
    "$@" <&0 &
    local pid=$! hwm=0 v
    while kill -0 "$pid" 2>/dev/null; do
      v=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$v" ] && hwm=$v
      sleep 0.01
    done
    wait "$pid"
    echo "$hwm" >"$work/peak"
  fi
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A times peaks

# One timed run of a contender on a log; the preparation is not timed.
run_once() {
  local who=$1 log=$2 dir=$work/run
  rm -rf "$dir" && mkdir "$dir"
  case $who in
    dupsweep | one | budget) cp "$log" "$dir/SCAN.LOG" ;;
  esac
  sync
  local start end
  start=$(now)
  case $who in
    dupsweep) (cd "$dir" && echo y | peak_of "$dupsweep" SCAN.LOG >"$work/report") ;;
    one) (cd "$dir" && echo y | peak_of "$dupsweep" --threads 1 SCAN.LOG >"$work/report") ;;
    budget) (cd "$dir" && echo y | peak_of "$dupsweep" --memory "$memory" SCAN.LOG >"$work/report") ;;
    coreutils)
      # Numbered lines, the first of each key kept by a stable sort -u on the
      # key, then put back in their order: the new log only.
      (cd "$dir" && awk -v OFS='\t' '{print NR, substr($0, 61, 8), $0}' "$log" |
        LC_ALL=C peak_of sort -S 64M -T "$dir" -t "$(printf '\t')" -k2,2 -s -u |
        LC_ALL=C sort -S 64M -T "$dir" -t "$(printf '\t')" -k1,1n | cut -f3- >"$dir/new") ;;
    mawk) (cd "$dir" && peak_of mawk '{k=substr($0,61,8); if (k in s) print > "dup"; else {s[k]; print > "new"}}' "$log") ;;
    cp) peak_of cp "$log" "$dir/copy" ;;
  esac
  end=$(now)
  times[$who]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}') "
  peaks[$who]=$(tail -n 1 "$work/peak")
  case $who in
    dupsweep)
      grep -q '^Done!' "$work/report" || { note "DupSweep did not finish:"; cat "$work/report" >&2; exit 1; }
      # The check of the set this conversion made, timed the same way.
      sync
      start=$(now)
      (cd "$dir" && peak_of "$dupsweep" --check SCAN.LOG >"$work/check") ||
        { note "DupSweep --check did not pass:"; cat "$work/check" >&2; exit 1; }
      end=$(now)
      times[check]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}') "
      peaks[check]=$(tail -n 1 "$work/peak")
      rm -f "$work/dupsweep.LOG" "$work/dupsweep.DUP"
      mv "$dir/SCAN.LOG" "$work/dupsweep.LOG"
      mv "$dir/SCAN.DUP" "$work/dupsweep.DUP"
      distinct=$(($(stat -c %s "$dir/SCAN.TRE") / 16))
      worst=$(sed -n 's/^Worst case:  *\([0-9]*\).*/\1/p' "$work/report")
      rm -f "$work/dupsweep.TRE"
      mv "$dir/SCAN.TRE" "$work/dupsweep.TRE"
      ;;
    one)
      grep -q '^Done!' "$work/report" || { note "DupSweep --threads 1 did not finish:"; cat "$work/report" >&2; exit 1; }
      if ! cmp -s "$dir/SCAN.LOG" "$work/dupsweep.LOG" || ! cmp -s "$dir/SCAN.DUP" "$work/dupsweep.DUP" ||
        ! cmp -s "$dir/SCAN.TRE" "$work/dupsweep.TRE"; then
        note "  --threads 1: the outputs DIFFER from those of all threads"
        status=1
      fi
      ;;
    budget)
      grep -q '^Done!' "$work/report" || { note "DupSweep --memory $memory did not finish:"; cat "$work/report" >&2; exit 1; }
      if ls "$dir" | grep -q '\.TMP$'; then note "temporary files left behind"; status=1; fi
      if [ -z "$budget_checked" ]; then
        budget_checked=1
        if cmp -s "$dir/SCAN.LOG" "$work/dupsweep.LOG" && cmp -s "$dir/SCAN.DUP" "$work/dupsweep.DUP" &&
          cmp -s "$dir/SCAN.TRE" "$work/dupsweep.TRE"; then
          note "  --memory $memory: the three outputs equal those of the run without a budget"
        else
          note "  --memory $memory: the outputs DIFFER from those of the run without a budget"
          status=1
        fi
      fi
      # The check of the set under the same budget, timed the same way.
      sync
      start=$(now)
      (cd "$dir" && peak_of "$dupsweep" --check --memory "$memory" SCAN.LOG >"$work/check") ||
        { note "DupSweep --check --memory $memory did not pass:"; cat "$work/check" >&2; exit 1; }
      end=$(now)
      times[budget_check]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}') "
      peaks[budget_check]=$(tail -n 1 "$work/peak")
      if ls "$dir" | grep -q '\.TMP$'; then note "the check left temporary files behind"; status=1; fi
      ;;
    coreutils)
      rm -f "$work/coreutils.new"
      mv "$dir/new" "$work/coreutils.new"
      ;;
    mawk)
      rm -f "$work/mawk.new" "$work/mawk.dup"
      mv "$dir/new" "$work/mawk.new"
      touch "$dir/dup"
      mv "$dir/dup" "$work/mawk.dup"
      ;;
  esac
  rm -rf "$dir"
}

status=0
declare -A median_of
results=()

bench_log() {
  local label=$1 log=$2 records=$3
  local who contenders=(dupsweep one cp)
  if [ $have_mawk = 1 ]; then contenders=(dupsweep one mawk cp); fi
  times=() peaks=()
  note "timing $label: ${contenders[*]}, $runs runs each"
  for ((i = 1; i <= runs; i++)); do
    for who in "${contenders[@]}"; do run_once "$who" "$log"; done
    note "  run $i: $(for who in "${contenders[@]}"; do printf '%s %ss  ' "$who" "$(awk '{print $NF}' <<<"${times[$who]}")"; done)"
    if [ $i = 1 ] && [ $have_mawk = 1 ]; then
      if cmp -s "$work/dupsweep.LOG" "$work/mawk.new" && cmp -s "$work/dupsweep.DUP" "$work/mawk.dup"; then
        note "  $label: new log and duplicates file equal the one-liner's"
      else
        note "  $label: DupSweep's output DIFFERS from the one-liner's"
        status=1
      fi
    fi
  done
  local d m="" c ratio_m="-" ratio_c k ratio_k
  d=$(tr ' ' '\n' <<<"${times[dupsweep]}" | grep . | median)
  k=$(tr ' ' '\n' <<<"${times[check]}" | grep . | median)
  ratio_k=$(awk -v a="$k" -v b="$d" 'BEGIN {printf "%.2f", a / b}')
  c=$(tr ' ' '\n' <<<"${times[cp]}" | grep . | median)
  if [ $have_mawk = 1 ]; then
    m=$(tr ' ' '\n' <<<"${times[mawk]}" | grep . | median)
    ratio_m=$(awk -v a="$d" -v b="$m" 'BEGIN {printf "%.2f", a / b}')
  fi
  ratio_c=$(awk -v a="$d" -v b="$c" 'BEGIN {printf "%.1f", a / b}')
  local o ratio_o
  o=$(tr ' ' '\n' <<<"${times[one]}" | grep . | median)
  ratio_o=$(awk -v a="$o" -v b="$c" 'BEGIN {printf "%.1f", a / b}')
  local peak_mb bound_mb
  peak_mb=$(awk -v k="${peaks[dupsweep]:-0}" 'BEGIN {printf "%.1f", k / 1024}')
  bound_mb=$(awk -v n="$distinct" 'BEGIN {printf "%.1f", (48 * n + 32 * 1048576) / 1048576}')
  median_of[$label]=$d
  local per_key
  per_key=$(awk -v k="${peaks[dupsweep]:-0}" -v n="$distinct" 'BEGIN {printf "%.1f", (n > 0) ? k * 1024 / n : 0}')
  local check_mb
  check_mb=$(awk -v k="${peaks[check]:-0}" 'BEGIN {printf "%.1f", k / 1024}')
  results+=("$(printf '| %s | %d | %d | %d | %.3f | %.3f | %s | %.3f | %s | %s | %s | %s | %s | %s | %.3f | %s | %s |' \
    "$label" "$records" "$distinct" "$worst" "$d" "$o" "${m:--}" "$c" "$ratio_m" "$ratio_c" "$ratio_o" "$peak_mb" "$per_key" "$bound_mb" "$k" "$ratio_k" "$check_mb")")
  check "$label: --check <= 1.0 x its conversion" "$(awk -v r="$ratio_k" 'BEGIN {print (r <= 1.0)}')" "$ratio_k x"
  check "$label: --check peak RSS <= the conversion's" \
    "$(awk -v a="$check_mb" -v b="$peak_mb" 'BEGIN {print (a <= b)}')" "$check_mb MB of $peak_mb MB"
  if [ $have_mawk = 1 ]; then
    check "$label: DupSweep <= 0.05 x mawk" "$(awk -v r="$ratio_m" 'BEGIN {print (r <= 0.05)}')" "$ratio_m x"
  fi
  check "$label: DupSweep <= 3 x cp" "$(awk -v r="$ratio_c" 'BEGIN {print (r <= 3)}')" "$ratio_c x"
  check "$label: peak RSS <= 48 B per distinct key + 32 MB" \
    "$(awk -v p="$peak_mb" -v b="$bound_mb" 'BEGIN {print (p <= b)}')" "$peak_mb MB of $bound_mb MB"
}

# bench_budget LABEL LOG RECORDS MEMORY CP_TARGET RSS_TARGET_MB [reference|default|coreutils]
# Times DupSweep under --memory MEMORY against cp, checks its outputs against
# a run without a budget (made first, untimed, with "reference"; with
# "default" DupSweep without --memory is a timed contender too, and with
# "coreutils" the run of the log before is the reference and the coreutils
# pipeline a contender).
budget_results=()
bench_budget() {
  local label=$1 log=$2 records=$3 cp_target=$5 rss_target=$6 mode=$7
  memory=$4 budget_checked=
  local contenders=(budget cp)
  case $mode in
    reference)
      note "$label: a run without a budget, for its outputs"
      run_once dupsweep "$log"
      ;;
    default) contenders=(dupsweep budget cp) ;;
    coreutils) contenders=(budget coreutils cp) ;;
  esac
  times=() peaks=()
  local budget_peak=0 check_peak=0
  note "timing $label: ${contenders[*]} (budget: --memory $memory), $runs runs each"
  for ((i = 1; i <= runs; i++)); do
    for who in "${contenders[@]}"; do
      run_once "$who" "$log"
      if [ "$who" = budget ] && [ "${peaks[budget]:-0}" -gt "$budget_peak" ]; then budget_peak=${peaks[budget]}; fi
      if [ "$who" = budget ] && [ "${peaks[budget_check]:-0}" -gt "$check_peak" ]; then check_peak=${peaks[budget_check]}; fi
    done
    note "  run $i: $(for who in "${contenders[@]}"; do printf '%s %ss  ' "$who" "$(awk '{print $NF}' <<<"${times[$who]}")"; done)"
    if [ $i = 1 ] && [ "$mode" = coreutils ]; then
      if cmp -s "$work/coreutils.new" "$work/dupsweep.LOG"; then
        note "  coreutils: its new log equals DupSweep's"
      else
        note "  coreutils: its new log DIFFERS from DupSweep's"
        status=1
      fi
    fi
  done
  local b c d="-" u="-" ratio_c ratio_u="-" ratio_d="-"
  b=$(tr ' ' '\n' <<<"${times[budget]}" | grep . | median)
  c=$(tr ' ' '\n' <<<"${times[cp]}" | grep . | median)
  ratio_c=$(awk -v a="$b" -v b="$c" 'BEGIN {printf "%.1f", a / b}')
  if [ "$mode" = default ]; then
    d=$(tr ' ' '\n' <<<"${times[dupsweep]}" | grep . | median)
    ratio_d=$(awk -v a="$d" -v b="$c" 'BEGIN {printf "%.1f", a / b}')
    check "$label: DupSweep with the default budget <= 2 x cp" "$(awk -v r="$ratio_d" 'BEGIN {print (r <= 2)}')" "$ratio_d x"
  fi
  if [ "$mode" = coreutils ]; then
    u=$(tr ' ' '\n' <<<"${times[coreutils]}" | grep . | median)
    ratio_u=$(awk -v a="$b" -v b="$u" 'BEGIN {printf "%.3f", a / b}')
    check "$label: DupSweep --memory $memory <= 0.1 x coreutils" "$(awk -v r="$ratio_u" 'BEGIN {print (r <= 0.1)}')" "$ratio_u x"
  fi
  local peak_mb
  peak_mb=$(awk -v k="$budget_peak" 'BEGIN {printf "%.1f", k / 1024}')
  check "$label: DupSweep --memory $memory <= $cp_target x cp" "$(awk -v r="$ratio_c" -v t="$cp_target" 'BEGIN {print (r <= t)}')" "$ratio_c x"
  check "$label: DupSweep --memory $memory peak RSS <= $rss_target MB" "$(awk -v p="$peak_mb" -v t="$rss_target" 'BEGIN {print (p <= t)}')" "$peak_mb MB"
  local k ratio_k check_mb
  k=$(tr ' ' '\n' <<<"${times[budget_check]}" | grep . | median)
  ratio_k=$(awk -v a="$k" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  check_mb=$(awk -v k="$check_peak" 'BEGIN {printf "%.1f", k / 1024}')
  check "$label: --check --memory $memory <= 1.0 x the conversion under it" "$(awk -v r="$ratio_k" 'BEGIN {print (r <= 1.0)}')" "$ratio_k x"
  check "$label: --check --memory $memory peak RSS <= $rss_target MB" "$(awk -v p="$check_mb" -v t="$rss_target" 'BEGIN {print (p <= t)}')" "$check_mb MB"
  budget_results+=("$(printf '| %s | %d | %s | %.3f | %s | %s | %.3f | %s | %s | %s | %s | %.3f | %s | %s |' \
    "$label" "$records" "$memory" "$b" "$d" "$u" "$c" "$ratio_c" "$ratio_d" "$ratio_u" "$peak_mb" "$k" "$ratio_k" "$check_mb")")
}

# bench_check LABEL LOG RECORDS: the conversion with the default budget and
# threads, then --check of its set, and the same under --memory 64M, each
# pair timed one after the other; the check must take at most its
# conversion's time.
check_results=()
bench_check() {
  local label=$1 log=$2 records=$3
  memory=64M budget_checked=
  times=() peaks=()
  note "timing $label: the conversion and --check, default and --memory $memory, $runs runs each"
  for ((i = 1; i <= runs; i++)); do
    run_once dupsweep "$log"
    run_once budget "$log"
    note "  run $i: $(for who in dupsweep check budget budget_check; do printf '%s %ss  ' "$who" "$(awk '{print $NF}' <<<"${times[$who]}")"; done)"
  done
  local who d k b bk
  d=$(tr ' ' '\n' <<<"${times[dupsweep]}" | grep . | median)
  k=$(tr ' ' '\n' <<<"${times[check]}" | grep . | median)
  b=$(tr ' ' '\n' <<<"${times[budget]}" | grep . | median)
  bk=$(tr ' ' '\n' <<<"${times[budget_check]}" | grep . | median)
  local ratio ratio_b
  ratio=$(awk -v a="$k" -v b="$d" 'BEGIN {printf "%.2f", a / b}')
  ratio_b=$(awk -v a="$bk" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
  check "$label: --check <= 1.0 x its conversion (default budget and threads)" \
    "$(awk -v r="$ratio" 'BEGIN {print (r <= 1.0)}')" "$ratio x"
  check "$label: --check --memory $memory <= 1.0 x the conversion under it" \
    "$(awk -v r="$ratio_b" 'BEGIN {print (r <= 1.0)}')" "$ratio_b x"
  check_results+=("$(printf '| %s | %d | %.3f | %.3f | %s | %.3f | %.3f | %s |' \
    "$label" "$records" "$d" "$k" "$ratio" "$b" "$bk" "$ratio_b")")
}

# The targets are set for the full sizes: with --quick they are shown but
# do not decide the exit status.
verdicts=()
check() {
  if [ "$2" = 1 ]; then
    verdicts+=("met:    $1 ($3)")
  else
    verdicts+=("MISSED: $1 ($3)")
    if [ $status = 0 ] && [ $quick = 0 ]; then status=2; fi
  fi
}

# --- logs -------------------------------------------------------------------
if [ $large_only = 0 ]; then
  small_label="$((small / 1000))k random" large_label="$((large / 1000))k random"
  asc_label="$((small / 1000))k ascending"
  note "generating logs in $work"
  "$genlog" --count "$small" --repeats 0.1 --order random --seed 1 "$work/small.log"
  "$genlog" --count "$large" --repeats 0.1 --order random --seed 2 "$work/large.log"
  "$genlog" --count "$small" --repeats 0.1 --order ascending --seed 3 "$work/ascending.log"

  bench_log "$small_label" "$work/small.log" "$small"
  bench_log "$asc_label" "$work/ascending.log" "$small"
  bench_log "$large_label" "$work/large.log" "$large"
  growth=$(awk -v a="${median_of[$large_label]}" -v b="${median_of[$small_label]}" 'BEGIN {printf "%.1f", a / b}')
  check "$large_label: <= 11 x DupSweep's $small_label time" "$(awk -v g="$growth" 'BEGIN {print (g <= 11)}')" "$growth x"

  if [ $quick = 1 ]; then budget_label="$((budgeted / 1000))k random"; else budget_label="$((budgeted / 1000000))M random"; fi
  "$genlog" --count "$budgeted" --repeats 0.1 --order random --seed 4 "$work/budgeted.log"
  bench_budget "$budget_label" "$work/budgeted.log" "$budgeted" 64M 3 80 reference
  rm -f "$work/budgeted.log"
  # The run of the large log without a budget is the reference.
  run_once dupsweep "$work/large.log"
  bench_budget "$large_label" "$work/large.log" "$large" 64M 3 80 coreutils
  rm -f "$work/large.log" "$work/small.log" "$work/ascending.log"
fi
if [ $check_sets = 1 ]; then
  "$genlog" --count 10000000 --repeats 0.1 --order random --seed 2 "$work/check10.log"
  bench_check "10M random" "$work/check10.log" 10000000
  rm -f "$work/check10.log"
  "$genlog" --count 40000000 --repeats 0.5 --order random --seed 6 "$work/check40.log"
  bench_check "40M, half repeats" "$work/check40.log" 40000000
  rm -f "$work/check40.log" "$work"/dupsweep.*
elif [ $large_run = 1 ]; then
  # Each run of the 7 GB log takes long: at most 3 of each.
  if [ "$runs" -gt 3 ]; then runs=3; fi
  "$genlog" --count "$huge" --repeats 0.1 --order random --seed 5 "$work/huge.log"
  bench_budget "$((huge / 1000000))M random" "$work/huge.log" "$huge" 256M 3 272 default
  rm -f "$work/huge.log" "$work"/dupsweep.* "$work"/mawk.* "$work"/coreutils.*
fi

# --- report -----------------------------------------------------------------
echo
echo "Load average when the run ended: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Machine: $(nproc) cores, $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), $(awk '/^MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
echo "Command: bench/run.sh$([ $quick = 1 ] && echo ' --quick')$([ $check_sets = 1 ] && echo ' --check-sets')$([ $large_only = 1 ] && [ $check_sets = 0 ] && echo ' --large-only')$([ $large_only = 0 ] && [ $large_run = 1 ] && echo ' --large') --runs $runs (median of $runs runs, wall time in seconds)"
echo "Threads by default: $(nproc) (the processors this run may use)"
echo
if [ ${#results[@]} -gt 0 ]; then
echo "| log | records | distinct keys | worst case | DupSweep | --threads 1 | mawk | cp | DupSweep / mawk | DupSweep / cp | --threads 1 / cp | DupSweep peak RSS (MB) | peak RSS per distinct key (B) | RSS bound (MB) | --check | --check / DupSweep | --check peak RSS (MB) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${results[@]}"
fi
if [ ${#check_results[@]} -gt 0 ]; then
echo
echo "The check against the conversion that made the set:"
echo
echo "| log | records | conversion | --check | --check / conversion | conversion --memory 64M | --check --memory 64M | --check / conversion under 64M |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${check_results[@]}"
fi
if [ ${#budget_results[@]} -gt 0 ]; then
echo
echo "Memory budget (DupSweep --memory against cp; the default budget and the coreutils pipeline where run):"
echo
echo "| log | records | --memory | DupSweep --memory | DupSweep default | coreutils | cp | --memory / cp | default / cp | --memory / coreutils | --memory peak RSS (MB) | --check --memory | --check / DupSweep --memory | --check --memory peak RSS (MB) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${budget_results[@]}"
fi
echo
if [ $quick = 1 ]; then echo "Targets (set for 1,000,000 and 10,000,000 records; small logs are dominated by start-up):"; fi
printf '%s\n' "${verdicts[@]}"
if [ $status = 1 ]; then echo "FAILED: outputs differ from the one-liner's"; fi
exit $status

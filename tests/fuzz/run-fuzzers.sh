#!/usr/bin/env bash
# Runs the fuzz targets built in <build-dir>/tests/fuzz for <seconds> each, one after the
# other (the machine's cores are for the build), and ends with one summary line per
# target. Exits non-zero when a target crashed or broke a property.
#
#   run-fuzzers.sh <build-dir> <seconds> [target...]   (default: every target built)
#
# Each target grows its corpus in <build-dir>/fuzz-corpus/<target>, starting from the seeds
# in tests/fuzz/corpus/<target> (read only). A crashing input is written to
# tests/fuzz/crashes/<target>/: in the checkout, so that it outlives the build tree, shows
# in `git status` until someone has looked at it, and can be collected by CI by path.
# The full libFuzzer output of each run is in <build-dir>/fuzz-logs/<target>.log.
# FUZZ_FLAGS adds libFuzzer options to every run (for example -max_len=65536).
set -u

build=${1:?usage: run-fuzzers.sh <build-dir> <seconds> [target...]}
seconds=${2:?usage: run-fuzzers.sh <build-dir> <seconds> [target...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/tests/fuzz; build the target fuzz_targets first" >&2
  exit 2
fi

# The stat line of libFuzzer's final stats, or "?" when the run ended before printing them.
stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -1 | grep . || echo "?"; }
# The last status line ("#N  DONE cov: ... ft: ... corp: ..."), reduced to its numbers.
status() {
  grep -E '^#[0-9]+' "$1" | grep 'cov:' | tail -1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/cov \1  ft \2  corpus \3/' | grep . ||
    echo "cov ?"
}

failed=0
summary=()
mkdir -p "$build/fuzz-logs"
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    summary+=("$(printf '%-16s MISSING  %s' "$t" "$exe")")
    failed=1
    continue
  fi
  corpus="$build/fuzz-corpus/$t"
  crashes="$here/crashes/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "$here/corpus/$t" ] && seeds=("$here/corpus/$t")
  before=$(ls -A "$crashes" | wc -l)

  echo "== fuzzing $t for ${seconds}s"
  # shellcheck disable=SC2086 # FUZZ_FLAGS holds several options
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" ${FUZZ_FLAGS:-} "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?

  runs=$(stat number_of_executed_units "$log")
  rate=$(stat average_exec_per_sec "$log")
  grep -E '^#[0-9]+.*DONE|^stat::' "$log"
  if [ $rc -eq 0 ]; then
    verdict="ok"
  else
    failed=1
    verdict="CRASHED"
    # What broke: the property or sanitizer report, and where the input was kept.
    grep -E -A3 '==== fuzz property failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|what\(\):' "$log" | head -20
    grep -E '^artifact_prefix=|Test unit written to' "$log" | tail -1
  fi
  after=$(ls -A "$crashes" | wc -l)
  line=$(printf '%-16s %-8s %10s runs  %6s/s  %s' "$t" "$verdict" "$runs" "$rate" "$(status "$log")")
  [ "$after" -gt "$before" ] && line+="  new crash files: $((after - before)) in ${crashes#"$PWD"/}"
  [ $rc -ne 0 ] && line+="  (exit $rc, log $log)"
  summary+=("$line")
done

echo "== fuzz summary (${seconds}s per target)"
for line in "${summary[@]}"; do echo "fuzz: $line"; done
exit $failed

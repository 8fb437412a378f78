#!/usr/bin/env bash
# `make bench`: runs every benchmark of bench/ against the build in BUILD_DIR, each in
# turn (they time things, so never side by side), and ends with one summary line per
# benchmark: passed, failed or skipped, and how long it took. The figures themselves are
# in each benchmark's own output above the summary.
#
#   bench/run-benchmarks.sh [BUILD_DIR]
set -uo pipefail
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)

names=()
outcomes=()
# run NAME COMMAND...: exit status 77 counts as skipped (a tool it needs is not installed).
run() {
  local name=$1
  shift
  printf '\n==> %s\n' "$name"
  local start=$SECONDS status=0
  "$@" || status=$?
  local took=$((SECONDS - start))
  names+=("$name")
  case $status in
    0) outcomes+=("passed  ${took}s") ;;
    77) outcomes+=("skipped") ;;
    *) outcomes+=("FAILED (exit $status) ${took}s") ;;
  esac
}

# The Google Benchmark executables, one per folder of bench/.
shopt -s nullglob
for exe in "$build_dir"/bench/*/bench_*; do
  [[ -x $exe && $(basename "$exe") != bench_zones ]] || continue
  run "$(basename "$exe")" "$exe"
done
# Scenarios that print their own tables.
run "bench_zones (test host)" "$build_dir/bench/zones/bench_zones"
run "terraform_zones (real Terraform)" bash "$repo_dir/bench/zones/terraform_zones.sh" "$build_dir"

printf '\n==> Summary\n'
failed=0
for i in "${!names[@]}"; do
  printf '%-36s %s\n' "${names[$i]}" "${outcomes[$i]}"
  [[ ${outcomes[$i]} == FAILED* ]] && failed=1
done
exit $failed

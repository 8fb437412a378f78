# shellcheck shell=bash
# Steps of a scenario driven through a real CLI; sourced, not run. The caller sets
# $engine (terraform or tofu), $config (the configuration directory) and $work (where
# each command's output goes).
# shellcheck disable=SC2154

step=""
status=0
# Runs one CLI command in the configuration; its output goes to $work/out, its exit status
# to $status.
run() {
  step="$*"
  status=0
  local command=("$1")
  shift
  if [[ ${command[0]} == state ]]; then
    command+=("$1" -no-color)
    shift
  else
    command+=(-no-color -input=false)
  fi
  "$engine" -chdir="$config" "${command[@]}" "$@" >"$work/out" 2>&1 || status=$?
}
fail() {
  echo "FAIL ($step): $*" >&2
  cat "$work/out" >&2
  exit 1
}
expect_status() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1"; }
expect_output() { grep -qF -- "$1" "$work/out" || fail "no '$1' in the output"; }
expect_no_output() { ! grep -qF -- "$1" "$work/out" || fail "'$1' in the output"; }

# shellcheck shell=bash
# Steps of a scenario driven through a real CLI; sourced, not run. cli_begin sets up a run;
# the caller then sets $config (the configuration directory) and $work (where each
# command's output goes).
# shellcheck disable=SC2154

# cli_begin NAME BUILD_DIR [terraform|tofu]: sets $build_dir, $engine and $top, a temporary
# folder that is removed on exit together with the sandbox registrar, should one still run;
# exits 77 (a skip) when the CLI is not installed.
cli_begin() {
  build_dir=$(cd "$2" && pwd)
  engine=${3:-terraform}
  command -v "$engine" >/dev/null 2>&1 || { echo "$engine is not on the PATH"; exit 77; }
  top=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-$1.XXXXXX")
  trap 'stop_sandbox; rm -rf "$top"' EXIT
}

# cli_require_functions: exits 77 (a skip) when the CLI is too old for provider functions,
# which came with Terraform 1.8 and OpenTofu 1.7.
cli_require_functions() {
  local version minimum=1.8
  version=$("$engine" version 2>/dev/null | sed -n '1s/^[^v]*v\([0-9]*\.[0-9]*\).*/\1/p')
  [[ $engine == tofu ]] && minimum=1.7
  if [[ $(printf '%s\n%s\n' "$minimum" "$version" | sort -V | head -1) != "$minimum" ]]; then
    echo "$engine $version has no provider functions"
    exit 77
  fi
}

sandbox_pid=""
stop_sandbox() {
  if [[ -n "$sandbox_pid" ]]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=""
  fi
}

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

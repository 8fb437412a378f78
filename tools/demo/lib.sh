# Shell helpers shared by the demo and the tests that drive a real CLI; sourced, not run.

# start_sandbox BUILD_DIR WORK LINES [ARGS...]: starts zarvo-sandbox on a free loopback port
# with ARGS, its output in WORK/sandbox.out, and waits until it has printed LINES lines (the
# endpoint URL, then one per seeded record). Sets sandbox_pid; the caller stops it.
start_sandbox() {
  local build_dir=$1 work=$2 lines=$3
  shift 3
  "$build_dir/tools/sandbox/zarvo-sandbox" --port 0 --host 127.0.0.1 "$@" \
    >"$work/sandbox.out" 2>"$work/sandbox.err" &
  sandbox_pid=$!
  for _ in $(seq 100); do
    [[ $(wc -l <"$work/sandbox.out") -ge $lines ]] && return 0
    kill -0 "$sandbox_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the sandbox registrar did not start:" >&2
  cat "$work/sandbox.err" >&2
  return 1
}

# use_dev_override BUILD_DIR WORK: points the CLI at the provider in BUILD_DIR through a
# development override (no `init`, no registry) and keeps its data directory in WORK.
use_dev_override() {
  local build_dir=$1 work=$2
  cat >"$work/cli.tfrc" <<TFRC
provider_installation {
  dev_overrides {
    "zarvo/zarvo" = "$build_dir"
  }
  direct {}
}
TFRC
  export TF_CLI_CONFIG_FILE="$work/cli.tfrc" TF_DATA_DIR="$work/tf-data"
  export TF_IN_AUTOMATION=1 CHECKPOINT_DISABLE=1
}

#!/usr/bin/env bash
# The demo behind `make demo`: a local sandbox registrar, the configuration in
# examples/complete/, and a full cycle through it — plan, apply, a plan that must show no
# changes, a change, an import of a record made by hand, destroy. It runs with
# `terraform` or `tofu` when one is on the PATH (pointed at the freshly built provider
# through a development override), otherwise with our test host, which speaks the same
# protocol and prints the same kind of plan. Everything it writes lives in one temporary
# directory, removed at the end.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

build_dir=$(cd "${1:-build}" && pwd)
repo_dir=$(cd "$(dirname "$0")/../.." && pwd)
provider="$build_dir/terraform-provider-zarvo"
tfhost="$build_dir/tfhost"
for f in "$provider" "$build_dir/tools/sandbox/zarvo-sandbox" "$tfhost"; do
  [[ -x "$f" ]] || { echo "demo: $f is missing; run make build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-demo.XXXXXX")
sandbox_pid=""
cleanup() {
  [[ -n "$sandbox_pid" ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

bold=""; plain=""
if [[ -t 1 ]]; then bold=$'\e[1m'; plain=$'\e[0m'; fi
step_no=0
step() {
  step_no=$((step_no + 1))
  printf '\n%s==> Step %d: %s%s\n' "$bold" "$step_no" "$1" "$plain"
}

# --- The registrar: a sandbox on a free loopback port, with one record made "by hand". ---
legacy_domain="zarvo-legacy.net"
start_sandbox "$build_dir" "$work" 2 --seed-record "$legacy_domain,www,A,192.0.2.80"
api_url=$(sed -n 1p "$work/sandbox.out")
legacy_import_id=$(sed -n 2p "$work/sandbox.out" | cut -d' ' -f2)  # DOMAIN:RECORD_ID

# --- The configuration and the provider's settings, as a user would pass them. ---
config="$work/config"
mkdir -p "$config"
cp "$repo_dir/examples/complete/main.tf.json" "$config/"
export TF_VAR_api_url="$api_url"
export TF_VAR_zarvo_username="sandbox-user"
export TF_VAR_zarvo_password="sandbox-password"
export ZARVO_COOKIE_FILE="$work/zarvo-cookies.json"

# ZARVO_DEMO_ENGINE (terraform, tofu or tfhost) picks the engine instead; the tests use it.
engine=""
case "${ZARVO_DEMO_ENGINE:-}" in
  "")
    for candidate in terraform tofu; do
      if command -v "$candidate" >/dev/null 2>&1; then engine=$candidate; break; fi
    done ;;
  tfhost) ;;
  terraform|tofu)
    engine=$ZARVO_DEMO_ENGINE
    command -v "$engine" >/dev/null 2>&1 || { echo "demo: $engine is not on the PATH" >&2; exit 77; } ;;
  *) echo "demo: unknown ZARVO_DEMO_ENGINE $ZARVO_DEMO_ENGINE" >&2; exit 2 ;;
esac

if [[ -n "$engine" ]]; then
  use_dev_override "$build_dir" "$work"
  engine_name=$("$engine" version | sed -n 1p)  # sed reads to the end: no SIGPIPE
  run_engine() {
    local cmd=$1; shift
    local flags=(-no-color -input=false)
    case $cmd in apply|destroy) flags+=(-auto-approve) ;; esac
    "$engine" -chdir="$config" "$cmd" "${flags[@]}" "$@"
  }
else
  if [[ -n "${ZARVO_DEMO_ENGINE:-}" ]]; then
    engine_name="the test host (tools/tfhost), as ZARVO_DEMO_ENGINE asks"
  else
    engine_name="the test host (tools/tfhost); neither terraform nor tofu is on the PATH"
  fi
  run_engine() {
    local cmd=$1; shift
    "$tfhost" "$cmd" -provider "$provider" -dir "$config" -state "$config/terraform.tfstate.json" "$@"
  }
fi

# Runs one command of the engine, shows its output and keeps it in $work/step.log for the
# summary. The CLI warns about the development override on every command; the first
# warning stays, the repeats are dropped.
override_warned=""
tf() {
  local keep_warning=$override_warned
  override_warned=1
  run_engine "$@" 2>&1 | awk -v keep="${keep_warning:-yes}" '
    keep != "yes" && /^Warning: Provider development overrides are in effect/ { skip = 1 }
    skip && /^releases\.$/ { skip = 0; drop_blank = 1; next }
    skip { next }
    drop_blank && /^$/ { drop_blank = 0; next }
    { drop_blank = 0; print }' | tee -a "$work/step.log"
  return "${PIPESTATUS[0]}"
}

# What the engine itself reported at the end of each command of the step.
outcomes=()
record_outcome() {
  local label=$1 lines
  # A plan line counts only when nothing was applied after it.
  lines=$(awk '
    /^Plan: / { plan = $0; next }
    /^(Apply complete!|Destroy complete!)/ { plan = ""; out = out sep $0; sep = " / "; next }
    /^(No changes\.|Import successful!)/ { if (plan != "") { out = out sep plan; sep = " / " }
                                           plan = ""; out = out sep $0; sep = " / " }
    END { if (plan != "") out = out sep plan; print out }' "$work/step.log")
  outcomes+=("$(printf '%-8s %s' "$label" "${lines:-(no outcome reported)}")")
  : >"$work/step.log"
}

# A plan that must find nothing to do: with -detailed-exitcode, 0 means no changes and
# 2 means changes.
plan_expect_no_changes() {
  local status=0
  printf '\n-- a new plan must find nothing to change:\n'
  tf plan -detailed-exitcode || status=$?
  if [[ $status -eq 2 ]]; then
    echo "demo: the plan after apply is not empty; the provider does not converge" >&2
    exit 1
  fi
  [[ $status -eq 0 ]] || exit "$status"
}

printf '%sZarvo provider demo%s\n' "$bold" "$plain"
echo "  provider:  $provider"
echo "  registrar: local sandbox at $api_url"
echo "  engine:    $engine_name"
echo "  workspace: $work (removed at the end)"

step "plan: what would be created"
tf plan
record_outcome plan

step "apply: create the contact, the domain, four DNS records and a DNSSEC key"
tf apply
record_outcome apply

step "plan again: the infrastructure matches the configuration"
plan_expect_no_changes
record_outcome re-plan

step "change: the www record's TTL from 3600 to 600, applied in place"
export TF_VAR_www_ttl=600
tf apply
plan_expect_no_changes
record_outcome change

step "import: the record $legacy_import_id, made before Terraform managed anything"
cp "$repo_dir/examples/complete/import/legacy.tf.json" "$config/"
tf import zarvo_nameserver_record.legacy "$legacy_import_id"
plan_expect_no_changes
record_outcome import

step "destroy: remove everything the configuration manages"
tf destroy
record_outcome destroy

printf '\n%sSummary%s (%s)\n' "$bold" "$plain" "$engine_name"
for line in "${outcomes[@]}"; do echo "  $line"; done

#!/usr/bin/env bash
# Large zones through real Terraform: one domain with N records (count = N), applied,
# planned and destroyed against the sandbox registrar answering each call after a fixed
# latency, once with the shared zone listings off (ZARVO_ZONE_LISTING_MAX_AGE=0) and once
# with the default. Prints per phase the API calls, reply bytes and wall time, counted by
# the sandbox (GET /sandbox/stats).
#
#   terraform_zones.sh BUILD_DIR [RECORDS] [LATENCY_MS]
#
# Exits with 77 (skipped) when terraform is not installed.
set -euo pipefail
repo_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tools/demo/lib.sh
source "$repo_dir/tools/demo/lib.sh"

build_dir=$(cd "${1:-build}" && pwd)
records=${2:-300}
latency_ms=${3:-50}
command -v terraform >/dev/null 2>&1 || { echo "terraform is not installed: skipped"; exit 77; }
for tool in curl jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (make deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-zones.XXXXXX")
sandbox_pid=""
stop_sandbox() {
  if [[ -n "$sandbox_pid" ]]; then
    kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=""
  fi
}
trap 'stop_sandbox; rm -rf "$work"' EXIT
use_dev_override "$build_dir" "$work"

mkdir -p "$work/config"
cat >"$work/config/main.tf.json" <<JSON
{
  "terraform": { "required_providers": { "zarvo": { "source": "zarvo/zarvo" } } },
  "variable": { "api_url": { "type": "string" } },
  "provider": { "zarvo": { "api_url": "\${var.api_url}", "username": "sandbox-user",
                           "password": "sandbox-password" } },
  "resource": { "zarvo_nameserver_record": { "r": {
    "count": $records,
    "domain": "bench-zone.example",
    "name": "host\${count.index}",
    "type": "A",
    "content": "192.0.2.\${count.index % 250 + 1}",
    "ttl": "\${300 + count.index}"
  } } }
}
JSON

stats() { curl -s "$stats_url"; }
# phase NAME COMMAND...: runs a terraform command and prints one table row.
phase() {
  local name=$1
  shift
  local before after start end
  before=$(stats)
  start=$(date +%s.%N)
  (cd "$work/config" && "$@" >"$work/last.out" 2>&1) || {
    echo "$name failed:" >&2
    tail -20 "$work/last.out" >&2
    exit 1
  }
  end=$(date +%s.%N)
  after=$(stats)
  jq -rn --argjson b "$before" --argjson a "$after" --arg mode "$mode" --arg phase "$name" \
    --arg t0 "$start" --arg t1 "$end" '
    def calls(m): (($a[m].calls // 0) - ($b[m].calls // 0));
    (($t1 | tonumber) - ($t0 | tonumber)) as $wall
    | ([$a | keys[] | select(. != "nameserver.info") | calls(.)] | add // 0) as $other
    | ([$a | keys[] | (($a[.].reply_bytes // 0) - ($b[.].reply_bytes // 0))] | add // 0) as $bytes
    | "| \($mode) | \($phase) | \(calls("nameserver.info")) | \($other) | \($bytes / 1e6 * 100 | round / 100) MB | \($wall * 100 | round / 100) s |"'
}

echo "$records records of one domain, $latency_ms ms per call, through $(terraform version | head -1)"
echo
echo "| sharing | phase | nameserver.info | other calls | reply bytes | wall |"
echo "|---|---|---|---|---|---|"
for mode in off on; do
  start_sandbox "$build_dir" "$work" 1 --latency-ms "$latency_ms"
  api_url=$(sed -n 1p "$work/sandbox.out")
  stats_url="${api_url%/jsonrpc/}/sandbox/stats"
  export TF_VAR_api_url="$api_url" ZARVO_COOKIE_FILE="$work/cookies-$mode.json"
  if [[ $mode == off ]]; then export ZARVO_ZONE_LISTING_MAX_AGE=0; else unset ZARVO_ZONE_LISTING_MAX_AGE; fi
  rm -f "$work/config/terraform.tfstate"*
  phase "apply (create)" terraform apply -auto-approve -input=false -no-color
  phase "plan (refresh)" terraform plan -input=false -no-color -detailed-exitcode
  phase "destroy" terraform destroy -auto-approve -input=false -no-color
  stop_sandbox
done

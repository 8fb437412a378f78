#!/usr/bin/env bash
# The provider under the real CLI, which applies core's own checks to every answer:
# replacement, a validator's error on its attribute, a failed login, and a record deleted
# behind Terraform's back. Usage: terraform_scenarios.sh BUILD_DIR [terraform|tofu]; exits
# 77 (a skip) when the CLI is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/demo/lib.sh
source "$here/../../tools/demo/lib.sh"
# shellcheck source=cli_steps.sh
source "$here/cli_steps.sh"
cli_begin scenarios "$@"
work=$top

start_sandbox "$build_dir" "$work" 1
api_url=$(sed -n 1p "$work/sandbox.out")
port=$(sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' "$work/sandbox.out")

config="$work/config"
mkdir -p "$config"
cp "$here/terraform/main.tf" "$config/"
use_dev_override "$build_dir" "$work"
export ZARVO_COOKIE_FILE="$work/cookies.json"
export TF_VAR_api_url="$api_url" TF_VAR_password="sandbox-password"

# One JSON-RPC call to the sandbox over bash's /dev/tcp, as another client of the account
# would make it; prints the raw HTTP response.
rpc() {
  local body="{\"method\":\"$1\",\"params\":$2}" cookie_header=""
  [[ -n "${3:-}" ]] && cookie_header="Cookie: $3"$'\r\n'
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /jsonrpc/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n%s' \
    "${#body}" "$cookie_header" "$body" >&3
  cat <&3
  exec 3<&-
}

run apply -auto-approve
expect_status 0
expect_output "Apply complete! Resources: 3 added, 0 changed, 0 destroyed."
run plan -detailed-exitcode
expect_status 0

# A forces-replacement attribute: planned as a replacement, applied as one, then stable.
export TF_VAR_algorithm=13
run plan -detailed-exitcode
expect_status 2
expect_output "zarvo_dnssec_key.ksk must be replaced"
expect_output "algorithm   = 8 -> 13 # forces replacement"
run apply -auto-approve
expect_status 0
expect_output "Apply complete! Resources: 1 added, 0 changed, 1 destroyed."
run plan -detailed-exitcode
expect_status 0

# A validator's error names its attribute, so the CLI shows that line of the configuration.
TF_VAR_country_code=DEU run plan
expect_status 1
expect_output "Could not validate country code"
expect_output "country_code   = var.country_code"

# A failed login: the registrar's answer is shown, the password never.
TF_VAR_password="pw-Quokka-7731" run plan
expect_status 1
expect_output "Could not configure context"
expect_output "account.login"
expect_no_output "pw-Quokka-7731"

# A record deleted outside Terraform: the refresh drops it with a warning and the plan
# creates it again.
run state show zarvo_nameserver_record.www
record_id=$(sed -n 's/^ *id *= "scenario\.example:\([0-9]*\)"$/\1/p' "$work/out")
[[ -n "$record_id" ]] || fail "no record id in the state"
session=$(rpc account.login '{"user":"sandbox-user","pass":"sandbox-password"}' |
  sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | tr -d '\r')
[[ -n "$session" ]] || fail "no session from the sandbox"
rpc nameserver.deleteRecord "{\"id\":$record_id}" "$session" | grep -q '"code":1000' ||
  fail "the sandbox did not delete record $record_id"
run plan -detailed-exitcode
expect_status 2
expect_output "Nameserver record not found"
expect_output "zarvo_nameserver_record.www will be created"
run apply -auto-approve
expect_status 0
expect_output "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."
run plan -detailed-exitcode
expect_status 0

run destroy -auto-approve
expect_status 0
expect_output "Destroy complete! Resources: 3 destroyed."
echo "all scenarios passed with $("$engine" version | sed -n 1p)"

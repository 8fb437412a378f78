#!/usr/bin/env bash
# The provider's functions under the real CLI, which reads their definitions from the
# schema, checks the arguments against them and calls the provider without configuring it.
# Usage: terraform_functions.sh BUILD_DIR [terraform|tofu]; exits 77 (a skip) when the CLI
# is not installed or too old for provider functions.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/demo/lib.sh
source "$here/../../tools/demo/lib.sh"
# shellcheck source=cli_steps.sh
source "$here/cli_steps.sh"
cli_begin functions "$@"
cli_require_functions
work=$top
use_dev_override "$build_dir" "$work"

# RFC 6605 section 6.1: an ECDSA P-256 key, its key tag and its SHA-256 DS digest.
key="GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edbkrSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA=="
config="$work/config"
mkdir -p "$config"
cat >"$config/main.tf" <<TF
terraform {
  required_providers {
    zarvo = { source = "zarvo/zarvo" }
  }
}

variable "digest_type" { default = 2 }

output "idna" { value = provider::zarvo::idna("B\u00fccher.Example.") }
output "fqdn" { value = provider::zarvo::fqdn("www", "example.com") }
output "key_tag" { value = provider::zarvo::key_tag(257, 13, "$key") }
output "ds_digest" {
  value = provider::zarvo::ds_digest("example.net", 257, 13, "$key", var.digest_type)
}
TF

run apply -auto-approve
expect_status 0
# `run` adds -input=false, which `output` does not take. fail() reports $step.
# shellcheck disable=SC2034
step="output -json"
"$engine" -chdir="$config" output -json >"$work/out" 2>&1 || fail "exit status $?"
expect_output '"value": "xn--bcher-kva.example."'
expect_output '"value": "www.example.com"'
expect_output '"value": 55648'
expect_output '"value": "B4C8C1FE2E7477127B27115656AD6256F424625BF5C1E2770CE6D6E37DF61D17"'

# A function's error reaches the user on the argument it is about.
TF_VAR_digest_type=3 run plan
expect_status 1
expect_output "digest type 3 is not supported"
expect_output '"digest_type"'
echo "all function calls passed with $("$engine" version | sed -n 1p)"

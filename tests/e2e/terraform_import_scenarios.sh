#!/usr/bin/env bash
# Records made outside Terraform, imported by name and type through the real CLI: import
# blocks with a generated configuration, which must then plan no changes, `terraform
# import` into a written configuration, and a record created afterwards. Run against a
# registrar that lists names as they were sent and against one that lists them fully
# qualified (zarvo-sandbox --fqdn-names), where a listing's spelling must not show as a
# change. Usage: terraform_import_scenarios.sh BUILD_DIR [terraform|tofu]; exits 77 (a
# skip) when the CLI is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/demo/lib.sh
source "$here/../../tools/demo/lib.sh"
# shellcheck source=cli_steps.sh
source "$here/cli_steps.sh"
cli_begin import-scenarios "$@"

# drop_generated NAME: takes the record NAME out of the state and out of the generated
# configuration.
drop_generated() {
  run state rm "zarvo_nameserver_record.$1"
  expect_status 0
  sed -i "/^resource \"zarvo_nameserver_record\" \"$1\"/,/^}/d" "$config/generated.tf"
}

# scenario NAME PLAN_STATUS [SANDBOX_ARGS...]: PLAN_STATUS is the exit status of `plan
# -detailed-exitcode` after "www" is imported by number into a configuration that spells
# its name relative: 2 where the registrar lists it otherwise.
scenario() {
  local name=$1 plan_status_after_number_import=$2
  shift 2
  work="$top/$name"
  config="$work/config"
  mkdir -p "$config"
  start_sandbox "$build_dir" "$work" 4 "$@" \
    --seed-record "import.example,www,A,192.0.2.10" \
    --seed-record "import.example,,MX,mail.import.example" \
    --seed-record "import.example,ftp,CNAME,files.example.org"
  local api_url
  api_url=$(sed -n 1p "$work/sandbox.out")
  use_dev_override "$build_dir" "$work"
  export ZARVO_COOKIE_FILE="$work/cookies.json"

  cat >"$config/provider.tf" <<TF
terraform {
  required_providers {
    zarvo = { source = "zarvo/zarvo" }
  }
}

provider "zarvo" {
  api_url  = "$api_url"
  username = "sandbox-user"
  password = "sandbox-password"
}
TF
  # The names and contents as a user writes them, not as the registrar lists them.
  cat >"$config/imports.tf" <<'TF'
import {
  to = zarvo_nameserver_record.www
  id = "import.example:www:A"
}

import {
  to = zarvo_nameserver_record.mx
  id = "import.example::MX"
}

import {
  to = zarvo_nameserver_record.ftp
  id = "import.example:FTP.import.example.:CNAME:files.example.org."
}
TF

  run plan -generate-config-out=generated.tf
  expect_status 0
  expect_output "Plan: 3 to import, 0 to add, 0 to change, 0 to destroy."
  grep -qE '^ *name *= "www"$' "$config/generated.tf" ||
    fail "the generated configuration does not spell the name as the import ID: $(cat "$config/generated.tf")"
  run apply -auto-approve
  expect_status 0
  expect_output "Apply complete! Resources: 3 imported, 0 added, 0 changed, 0 destroyed."
  run plan -detailed-exitcode
  expect_status 0

  # `terraform import` into configurations written by hand, which spell names relative
  # and targets without the final dot. Named by the import ID, the record keeps its
  # spelling: nothing to change.
  rm "$config/imports.tf"
  drop_generated ftp
  cat >"$config/ftp.tf" <<'TF'
resource "zarvo_nameserver_record" "ftp" {
  domain  = "import.example"
  name    = "ftp"
  type    = "CNAME"
  content = "files.example.org"
}
TF
  run import zarvo_nameserver_record.ftp "import.example:ftp:CNAME:files.example.org"
  expect_status 0
  expect_output "Import successful!"
  run plan -detailed-exitcode
  expect_status 0

  # Imported by number, the record has no spelling of its own and takes the registrar's;
  # where that differs from the configuration, one update settles it for good.
  drop_generated www
  cat >"$config/www.tf" <<'TF'
resource "zarvo_nameserver_record" "www" {
  domain  = "import.example"
  name    = "www"
  type    = "A"
  content = "192.0.2.10"
}
TF
  run import zarvo_nameserver_record.www "$(sed -n 's/^record //p' "$work/sandbox.out" | sed -n 1p)"
  expect_status 0
  run plan -detailed-exitcode
  expect_status "$plan_status_after_number_import"
  if [[ $plan_status_after_number_import -eq 2 ]]; then
    expect_output '"www.import.example" -> "www"'
    run apply -auto-approve
    expect_status 0
    expect_output "Apply complete! Resources: 0 added, 1 changed, 0 destroyed."
    run plan -detailed-exitcode
    expect_status 0
  fi

  # A record made by Terraform: the read after the create and the next plan agree with
  # the configuration.
  cat >"$config/web.tf" <<'TF'
resource "zarvo_nameserver_record" "web" {
  domain  = "import.example"
  name    = "Web"
  type    = "CNAME"
  content = "www.import.example"
}
TF
  run apply -auto-approve
  expect_status 0
  expect_output "Apply complete! Resources: 1 added, 0 changed, 0 destroyed."
  run plan -detailed-exitcode
  expect_status 0

  run destroy -auto-approve
  expect_status 0
  expect_output "Destroy complete! Resources: 4 destroyed."
  stop_sandbox
}

scenario as-sent 0
scenario fully-qualified 2 --fqdn-names
echo "all import scenarios passed with $("$engine" version | sed -n 1p)"

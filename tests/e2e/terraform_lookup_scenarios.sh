#!/usr/bin/env bash
# Data sources and provider functions under the real CLI: a configuration that makes a
# contact, a domain, a record and a DNSSEC key, looks each of them up again with a data
# source (read during apply on the first run, since they depend on what is being created,
# and during plan afterwards) and computes DNS values with every provider function. The
# outputs must agree with the registrar, and a second plan must find nothing to change.
# Usage: terraform_lookup_scenarios.sh BUILD_DIR [terraform|tofu]; exits 77 (a skip) when
# the CLI is not installed or is too old for provider functions.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/demo/lib.sh
source "$here/../../tools/demo/lib.sh"
# shellcheck source=cli_steps.sh
source "$here/cli_steps.sh"
cli_begin lookup-scenarios "$@"
work=$top

cli_require_functions

start_sandbox "$build_dir" "$work" 2 --seed-record "lookup.example,mail,A,192.0.2.20"
api_url=$(sed -n 1p "$work/sandbox.out")
config="$work/config"
mkdir -p "$config"
use_dev_override "$build_dir" "$work"
export ZARVO_COOKIE_FILE="$work/cookies.json"

key="oZUBwNU7GdDPeUfLFqac8t/EjD3rNAtslnH0wL3rWs1EZcIvUn37DzoVENg+qBfgtSHWYliE16RYcGDi9lwQZw=="
cat >"$config/main.tf" <<TF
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

locals {
  domain = provider::zarvo::idna("BÜCHER.lookup.example")
  key    = "$key"
}

resource "zarvo_domain_contact" "owner" {
  type           = "PERSON"
  name           = "Jane Doe"
  street_address = "Main Street 1"
  city           = "Springfield"
  postal_code    = "12345"
  country_code   = "DE"
  phone_number   = "+49.1234567"
  email          = "jane@example.com"
}

resource "zarvo_domain" "shop" {
  name   = local.domain
  period = "1Y"
  contacts {
    registrant = zarvo_domain_contact.owner.id
    admin      = zarvo_domain_contact.owner.id
    tech       = zarvo_domain_contact.owner.id
    billing    = zarvo_domain_contact.owner.id
  }
}

resource "zarvo_nameserver_record" "www" {
  domain  = "lookup.example"
  name    = "www"
  type    = "A"
  content = "192.0.2.10"
}

resource "zarvo_dnssec_key" "ksk" {
  domain     = zarvo_domain.shop.name
  public_key = local.key
  algorithm  = 13
}

data "zarvo_domain" "shop" {
  name = zarvo_domain.shop.name
}

data "zarvo_domain_contact" "owner" {
  id = zarvo_domain_contact.owner.id
}

data "zarvo_nameserver_records" "a" {
  domain     = "lookup.example"
  type       = "A"
  depends_on = [zarvo_nameserver_record.www]
}

data "zarvo_nameserver_records" "www" {
  domain = "lookup.example"
  name   = provider::zarvo::fqdn("WWW", "lookup.example")
  depends_on = [zarvo_nameserver_record.www]
}

data "zarvo_dnssec_keys" "shop" {
  domain = zarvo_dnssec_key.ksk.domain
}

output "domain" {
  value = local.domain
}
output "registrant" {
  value = data.zarvo_domain.shop.contacts[0].registrant == tonumber(zarvo_domain_contact.owner.id)
}
output "contact_email" {
  value = data.zarvo_domain_contact.owner.email
}
output "a_contents" {
  value = sort([for r in data.zarvo_nameserver_records.a.records : r.content])
}
output "www_ids" {
  value = [for r in data.zarvo_nameserver_records.www.records : "lookup.example:\${r.id}"]
}
output "www_resource_id" {
  value = zarvo_nameserver_record.www.id
}
output "key_tag_matches" {
  value = provider::zarvo::key_tag(257, 13, local.key) == data.zarvo_dnssec_keys.shop.keys[0].key_tag
}
output "digest_matches" {
  value = provider::zarvo::ds_digest(local.domain, 257, 13, local.key, 2) == zarvo_dnssec_key.ksk.digest
}
output "sha384" {
  value = length(provider::zarvo::ds_digest(local.domain, 257, 13, local.key, 4))
}
TF

# output NAME: the output's value as JSON.
output() { "$engine" -chdir="$config" output -json "$1"; }
expect_equal() { [[ "$1" == "$2" ]] || fail "got $1, expected $2"; }

run plan -detailed-exitcode
expect_status 2
expect_output "Plan: 4 to add, 0 to change, 0 to destroy."
expect_output "data.zarvo_domain.shop will be read during apply"
run apply -auto-approve
expect_status 0
expect_output "Apply complete! Resources: 4 added, 0 changed, 0 destroyed."
step="outputs"
expect_equal "$(output domain)" '"xn--bcher-kva.lookup.example"'
expect_equal "$(output registrant)" true
expect_equal "$(output contact_email)" '"jane@example.com"'
expect_equal "$(output a_contents)" '["192.0.2.10","192.0.2.20"]'
expect_equal "$(output www_ids)" "[$(output www_resource_id)]"
expect_equal "$(output key_tag_matches)" true
expect_equal "$(output digest_matches)" true
expect_equal "$(output sha384)" 96

# The data sources are read during the plan now, and agree with what the state holds.
run plan -detailed-exitcode
expect_status 0

# A lookup of something the registrar does not have fails the plan with its own error.
cat >"$config/missing.tf" <<'TF'
data "zarvo_domain" "missing" {
  name = "nowhere.example"
}
TF
run plan
expect_status 1
expect_output "Error: Domain not found"
expect_output 'The registrar has no domain "nowhere.example" in this account.'
rm "$config/missing.tf"

# A function error names its argument.
cat >"$config/bad.tf" <<'TF'
output "bad" {
  value = provider::zarvo::ds_digest("lookup.example", 257, 13, "not base64!", 2)
}
TF
run plan
expect_status 1
expect_output "public_key"
rm "$config/bad.tf"

run destroy -auto-approve
expect_status 0
expect_output "Destroy complete! Resources: 4 destroyed."
echo "lookup scenarios passed with $("$engine" version | sed -n 1p)"

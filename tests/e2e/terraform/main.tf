# Scenarios that only the real CLI can judge: it applies core's own consistency checks
# to every answer of the provider.
terraform {
  required_providers {
    zarvo = { source = "zarvo/zarvo" }
  }
}

variable "api_url" { type = string }
variable "password" {
  type      = string
  sensitive = true
}
variable "algorithm" { default = 8 }
variable "country_code" { default = "DE" }

provider "zarvo" {
  api_url  = var.api_url
  username = "sandbox-user"
  password = var.password
}

resource "zarvo_domain_contact" "owner" {
  type           = "PERSON"
  name           = "Jane Doe"
  street_address = "Main Street 1"
  city           = "Springfield"
  postal_code    = "12345"
  country_code   = var.country_code
  phone_number   = "+49.301234567"
  email          = "jane.doe@example.com"
}

resource "zarvo_nameserver_record" "www" {
  domain  = "scenario.example"
  name    = "www"
  type    = "A"
  content = "192.0.2.1"
}

resource "zarvo_dnssec_key" "ksk" {
  domain     = "scenario.example"
  public_key = "AwEAAddt2AkLfYGKgiEZB5SmIF8EvrjxNMH6HtxWEA4RJ9Ao6LCWheg8"
  algorithm  = var.algorithm
}

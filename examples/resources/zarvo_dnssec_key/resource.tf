resource "zarvo_dnssec_key" "ksk" {
  domain     = "example.com"
  public_key = "AwEAAddt2AkLfYGKgiEZB5SmIF8EvrjxNMH6HtxWEA4RJ9Ao6LCWheg8"
  algorithm  = 8
}

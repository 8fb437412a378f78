data "zarvo_dnssec_keys" "example" {
  domain = "example.com"
}

output "key_tags" {
  value = data.zarvo_dnssec_keys.example.keys
}

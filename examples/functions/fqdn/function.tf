resource "zarvo_nameserver_record" "www" {
  domain  = "example.com"
  name    = "www"
  type    = "A"
  content = "192.0.2.10"
}

# "www.example.com"
output "www_fqdn" {
  value = provider::zarvo::fqdn(zarvo_nameserver_record.www.name, zarvo_nameserver_record.www.domain)
}

# The apex: "example.com"
output "apex" {
  value = provider::zarvo::fqdn("@", "example.com")
}

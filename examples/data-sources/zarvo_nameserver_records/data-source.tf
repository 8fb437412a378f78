# Every record named www, in whatever spelling the registrar lists it.
data "zarvo_nameserver_records" "www" {
  domain = "example.com"
  name   = "www"
}

# The mail servers of the zone apex.
data "zarvo_nameserver_records" "mx" {
  domain = "example.com"
  name   = "@"
  type   = "MX"
}

output "www_addresses" {
  value = data.zarvo_nameserver_records.www.records
}

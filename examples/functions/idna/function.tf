# A domain with an umlaut, in the ASCII form that the DNS and the registrar use.
resource "zarvo_nameserver_record" "shop" {
  domain  = provider::zarvo::idna("bücher.example") # "xn--bcher-kva.example"
  name    = "shop"
  type    = "A"
  content = "192.0.2.10"
}

output "ascii_name" {
  value = provider::zarvo::idna("Bücher.Example.") # "xn--bcher-kva.example."
}

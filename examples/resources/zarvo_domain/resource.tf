resource "zarvo_domain" "example" {
  name        = "example.com"
  period      = "1Y"
  nameservers = ["ns1.zarvo.net", "ns2.zarvo.net"]

  contacts {
    registrant = zarvo_domain_contact.owner.id
    admin      = zarvo_domain_contact.owner.id
    tech       = zarvo_domain_contact.owner.id
    billing    = zarvo_domain_contact.owner.id
  }
}

data "zarvo_domain_contact" "hostmaster" {
  id = "1234567"
}

output "hostmaster_email" {
  value = data.zarvo_domain_contact.hostmaster.email
}

resource "zarvo_domain_contact" "owner" {
  type           = "PERSON"
  name           = "Jane Doe"
  street_address = "Main Street 1"
  city           = "Springfield"
  postal_code    = "12345"
  country_code   = "DE"
  phone_number   = "+49.301234567"
  email          = "jane.doe@example.com"
}

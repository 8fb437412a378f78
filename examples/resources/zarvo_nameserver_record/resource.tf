resource "zarvo_nameserver_record" "www" {
  domain  = "example.com"
  name    = "www"
  type    = "A"
  content = "192.0.2.10"
  ttl     = 3600
}

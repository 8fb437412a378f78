data "zarvo_domain" "shop" {
  name = "example.com"
}

output "shop_nameservers" {
  value = data.zarvo_domain.shop.nameservers
}

resource "zarvo_dnssec_key" "ksk" {
  domain     = "example.net"
  public_key = "GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edbkrSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA=="
  algorithm  = 13
}

# The key tag that DS records name the key by: 55648
output "ksk_key_tag" {
  value = provider::zarvo::key_tag(257, zarvo_dnssec_key.ksk.algorithm, zarvo_dnssec_key.ksk.public_key)
}

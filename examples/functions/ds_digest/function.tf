resource "zarvo_dnssec_key" "ksk" {
  domain     = "example.net"
  public_key = "GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edbkrSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA=="
  algorithm  = 13
}

# The SHA-256 digest of the key's DS record, with flags 257 as the resource sends them:
# "B4C8C1FE2E7477127B27115656AD6256F424625BF5C1E2770CE6D6E37DF61D17"
output "ksk_ds_digest" {
  value = provider::zarvo::ds_digest(
    zarvo_dnssec_key.ksk.domain,
    257,
    zarvo_dnssec_key.ksk.algorithm,
    zarvo_dnssec_key.ksk.public_key,
    2
  )
}

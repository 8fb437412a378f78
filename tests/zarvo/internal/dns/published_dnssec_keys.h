// DNSKEYs whose key tags and DS digests are published, copied from the documents as they
// print them, in groups across lines: the digests hold only if the white space is skipped
// and nothing else is. The DNS helpers' tests, the functions' tests and the end-to-end
// test all read them from here, so that a key is copied once.
#pragma once

namespace zarvo::testing::published {

// RFC 4034 section 5.4: dskey.example.com. DNSKEY 256 3 5, key tag 60485, SHA-1 digest
// 2BB183AF5F22588179A53B0A98631FAD1A292118; RFC 4509 section 2.3 gives its SHA-256 digest
// D4B7D520E7BB5F0F67674A0CCEB1E3E0614B93C4F9E99B8383F6A1E4469DA50A.
inline constexpr const char* kRfc4034Key =
    "AQOeiiR0GOMYkDshWoSKz9Xz\n"
    "fwJr1AYtsmx3TGkJaNXVbfi/\n"
    "2pHm822aJ5iI9BMzNXxeYCmZ\n"
    "DRD99WYwYqUSdjMmmAphXdvx\n"
    "egXd/M5+X7OrzKBaMbCVdFLU\n"
    "Uh6DhweJBjEVv5f2wwjM9Xzc\n"
    "nOf+EPbtG9DMBmADjFDc2w/r\n"
    "ljwvFw==";

// RFC 6605 section 6.1: example.net. DNSKEY 257 3 13 (ECDSA P-256), key tag 55648.
inline constexpr const char* kRfc6605P256Key =
    "GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edb\n"
    "krSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA==";

// RFC 6605 section 6.2: example.net. DNSKEY 257 3 14 (ECDSA P-384), key tag 10771.
inline constexpr const char* kRfc6605P384Key =
    "xKYaNhWdGOfJ+nPrL8/arkwf2EY3MDJ+SErKivBVSum1\n"
    "w/egsXvSADtNJhyem5RCOpgQ6K8X1DRSEkrbYQ+OB+v8\n"
    "/uX45NBwY8rp65F6Glur8I/mlVNgF6W/qTI37m40";

// The root zone's key-signing key of 2017 (DNSKEY 257 3 8, key tag 20326), whose DS IANA
// publishes as the root trust anchor.
inline constexpr const char* kRootKsk2017 =
    "AwEAAaz/tAm8yTn4Mfeh5eyI96WSVexTBAvkMgJzkKTOiW1vkIbzxeF3\n"
    "+/4RgWOq7HrxRixHlFlExOLAJr5emLvN7SWXgnLh4+B5xQlNVz8Og8kv\n"
    "ArMtNROxVQuCaSnIDdD5LKyWbRd2n9WGe2R8PzgCmr3EgVLrjyBxWezF\n"
    "0jLHwVN8efS3rCj/EWgvIWgb9tarpVUDK/b58Da+sqqls3eNbuv7pr+e\n"
    "oZG+SrDK6nWeL3c6H5Apxz7LjVc1uTIdsIXxuOLYA4/ilBmSVIzuDWfd\n"
    "RUfhHdY6+cn8HFRm+2hM8AnXGXws9555KrUB5qihylGa8subX2Nn6UwN\n"
    "R1AkUTV74bU=";

}  // namespace zarvo::testing::published

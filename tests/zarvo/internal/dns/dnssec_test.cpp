#include "zarvo/internal/dns/dnssec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "published_dnssec_keys.h"

namespace zarvo::internal::dns {
namespace {

using ::testing::HasSubstr;

using zarvo::testing::published::kRfc4034Key;
using zarvo::testing::published::kRfc6605P256Key;
using zarvo::testing::published::kRfc6605P384Key;
using zarvo::testing::published::kRootKsk2017;

struct Published {
  const char* source;
  const char* owner;
  Dnskey key;
  uint16_t key_tag;
  int digest_type;
  const char* digest;
};

const Published kPublished[] = {
    {"RFC 4034 5.4",
     "dskey.example.com.",
     {256, 3, 5, kRfc4034Key},
     60485,
     1,
     "2BB183AF5F22588179A53B0A98631FAD1A292118"},
    {"RFC 4509 2.3",
     "dskey.example.com.",
     {256, 3, 5, kRfc4034Key},
     60485,
     2,
     "D4B7D520E7BB5F0F67674A0CCEB1E3E0614B93C4F9E99B8383F6A1E4469DA50A"},
    {"RFC 6605 6.1",
     "example.net.",
     {257, 3, 13, kRfc6605P256Key},
     55648,
     2,
     "B4C8C1FE2E7477127B27115656AD6256F424625BF5C1E2770CE6D6E37DF61D17"},
    {"RFC 6605 6.2",
     "example.net.",
     {257, 3, 14, kRfc6605P384Key},
     10771,
     4,
     "72D7B62976CE06438E9C0BF319013CF801F09ECC84B8D7E9495F27E305C6A9B0563A9B5F4D288405C3008A946DF98"
     "3D6"},
    {"IANA root anchor KSK-2017",
     ".",
     {257, 3, 8, kRootKsk2017},
     20326,
     2,
     "E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8EC8D"},
};

TEST(DnssecTest, MatchesPublishedKeyTagsAndDigests) {
  for (const auto& p : kPublished) {
    SCOPED_TRACE(p.source);
    auto tag = KeyTag(p.key);
    ASSERT_TRUE(tag.has_value()) << tag.error().text;
    EXPECT_EQ(*tag, p.key_tag);
    auto digest = DsDigest(p.owner, p.key, p.digest_type);
    ASSERT_TRUE(digest.has_value()) << digest.error().text;
    EXPECT_EQ(*digest, p.digest);
  }
}

TEST(DnssecTest, OwnerNameIsCanonicalInCaseAndFinalDot) {
  const Dnskey key{256, 3, 5, kRfc4034Key};
  for (const char* owner : {"dskey.example.com", "DSKEY.Example.COM.", "DsKey.example.com"}) {
    auto digest = DsDigest(owner, key, 1);
    ASSERT_TRUE(digest.has_value()) << owner << ": " << digest.error().text;
    EXPECT_EQ(*digest, "2BB183AF5F22588179A53B0A98631FAD1A292118") << owner;
  }
  // Another name or another flag gives another digest: both go into the hash.
  EXPECT_NE(*DsDigest("example.com", key, 1), "2BB183AF5F22588179A53B0A98631FAD1A292118");
  EXPECT_NE(*DsDigest("dskey.example.com", {257, 3, 5, kRfc4034Key}, 1),
            "2BB183AF5F22588179A53B0A98631FAD1A292118");
}

TEST(DnssecTest, AlgorithmOneTagIsTakenFromTheModulus) {
  // Public key 01 02 03 04 05 06: for RSA/MD5 the tag is the octets 04 05; for any other
  // algorithm it is the checksum 0100 + 0305 + 0102 + 0304 + 0506 = 0D11 over the RDATA.
  auto md5 = KeyTag({256, 3, 1, "AQIDBAUG"});
  ASSERT_TRUE(md5.has_value()) << md5.error().text;
  EXPECT_EQ(*md5, 0x0405);
  auto sha1 = KeyTag({256, 3, 5, "AQIDBAUG"});
  ASSERT_TRUE(sha1.has_value()) << sha1.error().text;
  EXPECT_EQ(*sha1, 0x0D11);

  auto too_short = KeyTag({256, 3, 1, "AQI="});
  ASSERT_FALSE(too_short.has_value());
  EXPECT_EQ(too_short.error().input, DnssecInput::PublicKey);
  EXPECT_THAT(too_short.error().text, HasSubstr("at least 3 octets"));
}

TEST(DnssecTest, RefusesWhatCannotBeHashedAndSaysWhich) {
  const Dnskey good{257, 3, 13, kRfc6605P256Key};
  struct Case {
    const char* owner;
    Dnskey key;
    int digest_type;
    DnssecInput input;
    const char* text;
  } cases[] = {
      {"example.net", good, 3, DnssecInput::DigestType, "digest type 3 is not supported"},
      {"example.net", good, 0, DnssecInput::DigestType, "use 1 (SHA-1), 2 (SHA-256) or 4"},
      {"", good, 2, DnssecInput::Owner, "the owner name is empty"},
      {"a..example.net", good, 2, DnssecInput::Owner, "empty label"},
      {".example.net", good, 2, DnssecInput::Owner, "empty label"},
      {"example.net..", good, 2, DnssecInput::Owner, "empty label"},
      {"b\xc3\xbc"
       "cher.example",
       good, 2, DnssecInput::Owner, "ASCII (xn--) form"},
      {"ex ample.net", good, 2, DnssecInput::Owner, "not a printable ASCII character"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.net", good, 2,
       DnssecInput::Owner, "longer than 63 characters"},
      {"example.net", {257, 3, 13, "AQ-D"}, 2, DnssecInput::PublicKey, "not valid base64"},
  };
  for (const auto& c : cases) {
    auto digest = DsDigest(c.owner, c.key, c.digest_type);
    ASSERT_FALSE(digest.has_value()) << c.owner << " " << c.digest_type;
    EXPECT_EQ(digest.error().input, c.input) << c.owner;
    EXPECT_THAT(digest.error().text, HasSubstr(c.text)) << c.owner;
  }
  // 127 labels of one letter make 255 octets in wire form, the most a name may have.
  std::string longest;
  for (int i = 0; i < 127; ++i) longest += "a.";
  EXPECT_TRUE(DsDigest(longest, good, 2).has_value());
  auto too_long = DsDigest("b." + longest, good, 2);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_THAT(too_long.error().text, HasSubstr("longer than 255 octets"));
  EXPECT_TRUE(IsSupportedDigestType(1) && IsSupportedDigestType(2) && IsSupportedDigestType(4));
  EXPECT_FALSE(IsSupportedDigestType(3) || IsSupportedDigestType(5));
}

TEST(Base64Test, DecodesStrictlySkippingWhiteSpace) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;  // when `error` is empty
    const char* error;
  } cases[] = {
      {"AQID", {1, 2, 3}, ""},
      {"AQI=", {1, 2}, ""},
      {"AQ==", {1}, ""},
      {" AQ\n\tID\r\n", {1, 2, 3}, ""},
      {"+/+/", {0xFB, 0xFF, 0xBF}, ""},
      {"", {}, "it is empty"},
      {" \n ", {}, "it is empty"},
      {"AQI", {}, "length without white space, 3, is not a multiple of 4"},
      {"AQ=I", {}, "'=' appears before the end"},
      {"AQ==AQ==", {}, "'=' appears before the end"},
      {"A===", {}, "more than two '='"},
      {"AQ-D", {}, "the '-' is not a base64 character"},
      {"AQ_D", {}, "the '_' is not a base64 character"},
      {"AQ\xc3\xa9", {}, "the byte 0xC3 is not a base64 character"},
      // Bits the padding leaves over must be zero.
      {"AR==", {}, "last character before the padding"},
      {"AQJ=", {}, "last character before the padding"},
  };
  for (const auto& c : cases) {
    auto bytes = DecodeBase64(c.text);
    if (*c.error == '\0') {
      ASSERT_TRUE(bytes.has_value()) << c.text << ": " << bytes.error();
      EXPECT_EQ(*bytes, c.bytes) << c.text;
    } else {
      ASSERT_FALSE(bytes.has_value()) << c.text;
      EXPECT_THAT(bytes.error(), HasSubstr(c.error)) << c.text;
    }
  }
}

}  // namespace
}  // namespace zarvo::internal::dns

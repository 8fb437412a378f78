#include "zarvo/internal/dns/idna.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zarvo::internal::dns {
namespace {

using ::testing::HasSubstr;

// A name of `length` characters in labels of at most 63.
std::string LongName(size_t length) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '.';
    name += std::string(std::min<size_t>(63, length - name.size()), 'a');
  }
  return name;
}

TEST(ToAsciiTest, ConvertsUnicodeNamesAndKeepsAsciiOnes) {
  struct Case {
    std::string name;
    const char* ascii;
  } cases[] = {
      {"b\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      // Upper case in either script folds to lower case; the final dot stays.
      {"B\xc3\x9c"
       "CHER.Example.",
       "xn--bcher-kva.example."},
      // Non-transitional: the sharp s is kept, not mapped to "ss".
      {"fa\xc3\x9f.de", "xn--fa-hia.de"},
      // Decomposed input is composed first: u + combining diaeresis is the same name.
      {"bu\xcc\x88"
       "cher.example",
       "xn--bcher-kva.example"},
      // Japanese labels; the ideographic full stop separates labels too.
      {"\xe4\xbe\x8b\xe3\x81\x88\xe3\x80\x82\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
       "xn--r8jz45g.xn--zckzah"},
      {"EXAMPLE.COM", "example.com"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      {"_dmarc.b\xc3\xbc"
       "cher.example",
       "_dmarc.xn--bcher-kva.example"},
      {"*.b\xc3\xbc"
       "cher.example",
       "*.xn--bcher-kva.example"},
      {".", "."},
      {"localhost", "localhost"},
  };
  for (const auto& c : cases) {
    auto ascii = ToAscii(c.name);
    ASSERT_TRUE(ascii.has_value()) << c.name << ": " << ascii.error();
    EXPECT_EQ(*ascii, c.ascii) << c.name;
  }
}

TEST(ToAsciiTest, RefusesNamesThatAreNotDomainNames) {
  struct Case {
    std::string name;
    const char* error;
  } cases[] = {
      {"", "a domain name cannot be empty"},
      {"a..example", "\"a..example\" is not a valid domain name: it has an empty label"},
      {".example", "it has an empty label"},
      {"example..", "it has an empty label"},
      {"ex ample.com", "the label \"ex ample\" has a character other than letters, digits"},
      {"user@example.com", "the label \"user@example\" has a character other than"},
      {"www.*.example", "the label \"*\" has a character other than"},
      {std::string(64, 'a') + ".com", "longer than 63"},
      // 254 characters: 256 octets in wire form, one too many.
      {LongName(254), "it is longer than 253 characters"},
      // What IDNA itself refuses: libidn2's reason is passed on.
      {"xn--zz.example", "\"xn--zz.example\" is not a valid domain name: "},
      {"-example.com", "hyphen"},
      {"ab--cd.com", "hyphen"},
      {"\xff.com", "is not a valid domain name"},
      {std::string("a\0b.com", 7), "it contains a NUL character"},
      // A zero-width joiner is allowed only in a few scripts' contexts.
      {"a\xe2\x80\x8d"
       "b.com",
       "is not a valid domain name"},
  };
  for (const auto& c : cases) {
    auto ascii = ToAscii(c.name);
    ASSERT_FALSE(ascii.has_value()) << c.name << " gave " << *ascii;
    EXPECT_THAT(ascii.error(), HasSubstr(c.error)) << c.name;
  }
  EXPECT_TRUE(ToAscii(LongName(253)).has_value());
  EXPECT_TRUE(ToAscii(LongName(253) + ".").has_value());
}

}  // namespace
}  // namespace zarvo::internal::dns

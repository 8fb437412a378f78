#include "zarvo/internal/dns/names.h"

#include <gtest/gtest.h>

namespace zarvo::internal::dns {
namespace {

TEST(FqdnTest, QualifiesRelativeNamesOnly) {
  struct Case {
    const char* name;
    const char* domain;
    const char* fqdn;
  } cases[] = {
      {"", "example.com", "example.com"},
      {"www", "example.com", "www.example.com"},
      {"WWW.Example.COM", "example.com", "WWW.Example.COM"},
      {"mail.other.org.", "example.com", "mail.other.org"},
      {"mail.other.org", "example.com", "mail.other.org.example.com"},
      {"example.com", "example.com", "example.com"},
      {"EXAMPLE.COM.", "example.com", "EXAMPLE.COM"},
      // The domain must end the name at a label boundary.
      {"notexample.com", "example.com", "notexample.com.example.com"},
      {"a.b", "example.com.", "a.b.example.com"},
      {"*.dev", "example.com", "*.dev.example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fqdn(c.name, c.domain), c.fqdn) << '"' << c.name << "\" in " << c.domain;
  }
}

TEST(SameRecordNameTest, ComparesFullyQualifiedInAnyCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"www", "www.example.com", true},
      {"www", "WWW", true},
      {"www", "www.example.com.", true},
      {"Www.Example.Com", "www", true},
      {"", "example.com", true},
      {"@", "", true},
      {"", "EXAMPLE.COM.", true},
      {"www", "www2", false},
      {"www", "", false},
      {"www", "www.example.org", false},
      // An absolute name outside the zone is not the relative name that spells it.
      {"www.example.org", "www.example.org.", false},
      {"www.", "www", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameRecordName(c.a, c.b, "example.com"), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameRecordName(c.b, c.a, "example.com"), c.same) << c.b << " / " << c.a;
  }
}

TEST(SameRecordContentTest, HostNamesIgnoreCaseFinalDotAndQualification) {
  struct Case {
    const char* type;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"CNAME", "target.example.org", "target.example.org.", true},
      {"CNAME", "Target.Example.ORG", "target.example.org", true},
      {"MX", "mail", "mail.example.com.", true},
      {"MX", "mail", "MAIL.example.com", true},
      {"NS", "ns1.example.net.", "NS1.EXAMPLE.NET", true},
      {"ALIAS", "@", "example.com.", true},
      {"PTR", "host.example.com", "host.example.com.", true},
      {"CNAME", "target.example.org", "target.example.net.", false},
      {"CNAME", "mail.", "mail.example.com.", false},
      {"MX", "mail", "mx.example.com.", false},
      {"CNAME", "", "example.com.", false},
      {"CNAME", ".", "example.com.", false},
      {"SRV", "0 5060 sip.example.com", "0 5060 sip.example.com.", true},
      {"SRV", "10 0 5060 sip", "10 0 5060 SIP.example.com.", true},
      {"SRV", "0 0 0 .", "0 0 0 .", true},
      {"SRV", "0 5060 sip.example.com", "0 5061 sip.example.com.", false},
      {"SRV", "0 5060 sip.example.com", "0  5060 sip.example.com", false},
      {"SRV", "0 5060 sip.example.com", "0 5060 sip.example.org", false},
      {"SRV", "0 0 0 ", "0 0 0 example.com.", false},
      {"SRV", "sip.example.com", "sip.example.com.", false},
      {"A", "192.0.2.1", "192.0.2.1", true},
      {"TXT", "v=spf1 -all", "V=SPF1 -all", false},
      {"URL", "https://example.org", "https://example.org.", false},
      {"AAAA", "2001:db8::1", "2001:DB8::1", false},
      {"cname", "target.example.org", "target.example.org.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameRecordContent(c.type, c.a, c.b, "example.com"), c.same)
        << c.type << " \"" << c.a << "\" / \"" << c.b << '"';
    EXPECT_EQ(SameRecordContent(c.type, c.b, c.a, "example.com"), c.same)
        << c.type << " \"" << c.b << "\" / \"" << c.a << '"';
  }
}

}  // namespace
}  // namespace zarvo::internal::dns

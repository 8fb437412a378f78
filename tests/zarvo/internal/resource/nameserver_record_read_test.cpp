// The read of a record against listings that spell names as other registrars do.
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "tfplugin/server/rules.h"
#include "zarvo/internal/resource/nameserver_record.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::Value;
using tools::sandbox::Fault;

class RecordReadTest : public test_support::SandboxTest {
 protected:
  // Each read lists the zone itself, so that every case sees its own listing.
  RecordReadTest() { client_options.zone_listing_max_age = std::chrono::milliseconds(0); }

  test_support::ResourceValues values{NameserverRecordResource()};
};

std::string Text(const Value& state, const char* attribute) {
  Value v = *state.Attr(attribute);
  return v.IsNull() ? "<null>" : v.AsString();
}

TEST_F(RecordReadTest, KeepsTheHeldSpellingOfTheSameName) {
  struct Case {
    const char* what;
    json held;    // name, type and content in the state
    json listed;  // the same members of the listed record
    const char* name;
    const char* type;
    const char* content;
  } cases[] = {
      {"name fully qualified",
       {{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}},
       {{"name", "www.example.com"}, {"type", "A"}, {"content", "192.0.2.1"}},
       "www",
       "A",
       "192.0.2.1"},
      {"name in upper case with a final dot",
       {{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}},
       {{"name", "WWW.EXAMPLE.COM."}, {"type", "A"}, {"content", "192.0.2.1"}},
       "www",
       "A",
       "192.0.2.1"},
      {"apex left out, listed as the domain",
       {{"type", "MX"}, {"content", "mail.example.com"}},
       {{"name", "example.com"}, {"type", "MX"}, {"content", "mail.example.com."}},
       "<null>",
       "MX",
       "mail.example.com"},
      {"name no longer listed",
       {{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}},
       {{"type", "A"}, {"content", "192.0.2.1"}},
       "www",
       "A",
       "192.0.2.1"},
      {"name changed",
       {{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}},
       {{"name", "ftp.example.com"}, {"type", "A"}, {"content", "192.0.2.1"}},
       "ftp.example.com",
       "A",
       "192.0.2.1"},
      {"moved to the apex",
       {{"name", "www"}, {"type", "A"}, {"content", "192.0.2.1"}},
       {{"name", "example.com"}, {"type", "A"}, {"content", "192.0.2.1"}},
       "example.com",
       "A",
       "192.0.2.1"},
      {"relative target qualified",
       {{"name", "ftp"}, {"type", "CNAME"}, {"content", "files"}},
       {{"name", "ftp"}, {"type", "CNAME"}, {"content", "Files.Example.Com."}},
       "ftp",
       "CNAME",
       "files"},
      {"target changed",
       {{"name", "ftp"}, {"type", "CNAME"}, {"content", "files.example.org"}},
       {{"name", "ftp"}, {"type", "CNAME"}, {"content", "files.example.net."}},
       "ftp",
       "CNAME",
       "files.example.net."},
      {"SRV target with a final dot",
       {{"name", "_sip._tcp"}, {"type", "SRV"}, {"content", "0 5060 sip.example.com"}},
       {{"name", "_sip._tcp.example.com"}, {"type", "SRV"}, {"content", "0 5060 sip.example.com."}},
       "_sip._tcp",
       "SRV",
       "0 5060 sip.example.com"},
      {"SRV port changed",
       {{"name", "_sip._tcp"}, {"type", "SRV"}, {"content", "0 5060 sip.example.com"}},
       {{"name", "_sip._tcp"}, {"type", "SRV"}, {"content", "0 5061 sip.example.com."}},
       "_sip._tcp",
       "SRV",
       "0 5061 sip.example.com."},
      {"text content is compared as written",
       {{"name", "www"}, {"type", "TXT"}, {"content", "hello"}},
       {{"name", "www"}, {"type", "TXT"}, {"content", "HELLO"}},
       "www",
       "TXT",
       "HELLO"},
      {"type changed: the listed content is taken",
       {{"name", "www"}, {"type", "CNAME"}, {"content", "host.example.org"}},
       {{"name", "www"}, {"type", "ALIAS"}, {"content", "host.example.org."}},
       "www",
       "ALIAS",
       "host.example.org."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json config = c.held;
    config["domain"] = "example.com";
    Value state = values.StateAfterCreate(config, "example.com:42");
    json entry = c.listed;
    entry.update({{"id", 42}, {"ttl", 3600}, {"prio", 0}});
    json listing = {{"code", 1000}, {"resData", {{"record", json::array({entry})}}}};
    sandbox().SetFault("nameserver.info", Fault::Body(listing.dump()));

    auto read = tfplugin::server::ReadResource(values.resource(), values.schema(),
                                               tfplugin::Context::Background(), meta, state);
    ASSERT_TRUE(read.diags.empty()) << read.diags[0].summary << ": " << read.diags[0].detail;
    EXPECT_EQ(Text(read.state, "name"), c.name);
    EXPECT_EQ(Text(read.state, "type"), c.type);
    EXPECT_EQ(Text(read.state, "content"), c.content);
    EXPECT_EQ(Text(read.state, "id"), "example.com:42");
  }
}

}  // namespace
}  // namespace zarvo::internal::resource

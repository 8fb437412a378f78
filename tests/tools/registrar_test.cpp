/*
 * Drives the sandbox Registrar directly through Handle. Handle takes a method name, JSON params
 * and a session string, and returns a reply whose body carries a numeric code and whose
 * new_session is set by a successful account.login. The fixture logs in once through Login and
 * then sends every call with the stored session, so tests that need other options build their own
 * Registrar. The tests cover session and TAN gating, round trips of contacts, domains and
 * nameserver records, the qualified listing of record names, and the DNSSEC digest helpers behind
 * dnssec.adddnskey.
 */
#include "sandbox/registrar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox/dnssec_digest.h"

namespace tools::sandbox {
namespace {

using nlohmann::json;

class RegistrarTest : public ::testing::Test {
 protected:
  // Returns only the reply body and drops new_session, so a login sent through Call leaves
  // session_ unchanged.
  json Call(const std::string& method, const json& params = json::object()) {
    return registrar_.Handle(method, params, session_).body;
  }
  // Logs in with the credentials given to registrar_ and an empty session, then keeps the issued
  // session for every later Call; a failed ASSERT returns from this helper only.
  void Login() {
    auto reply = registrar_.Handle("account.login", {{"user", "u"}, {"pass", "p"}}, "");
    ASSERT_EQ(reply.body["code"], 1000);
    ASSERT_TRUE(reply.new_session.has_value());
    session_ = *reply.new_session;
  }

  // The first two options are the user and password that account.login accepts; the TAN test below
  // shows what the third one does.
  Registrar registrar_{RegistrarOptions{"u", "p", ""}};
  std::string session_;
};

// 2002 is the answer while no session is held; a wrong password gets 2200 and no session, and
// account.logout answers 1500 and ends the session it was sent with.
TEST_F(RegistrarTest, EveryMethodButLoginNeedsASession) {
  EXPECT_EQ(Call("account.info")["code"], 2002);
  EXPECT_EQ(Call("domain.info", {{"domain", "example.com"}})["code"], 2002);
  auto wrong = registrar_.Handle("account.login", {{"user", "u"}, {"pass", "x"}}, "");
  EXPECT_EQ(wrong.body["code"], 2200);
  EXPECT_FALSE(wrong.new_session.has_value());
  Login();
  EXPECT_EQ(Call("account.info")["code"], 1000);
  EXPECT_EQ(Call("account.logout")["code"], 1500);
  EXPECT_EQ(Call("account.info")["code"], 2002);
}

// With a TAN in the options, login still succeeds, but every other method, contact.info included,
// answers 2200 until account.unlock is sent that same TAN; a wrong TAN leaves the lock in place.
TEST(RegistrarTanTest, AccountWaitsForItsTanUnlock) {
  Registrar registrar(RegistrarOptions{"u", "p", "123456"});
  auto login = registrar.Handle("account.login", {{"user", "u"}, {"pass", "p"}}, "");
  ASSERT_EQ(login.body["code"], 1000);
  std::string session = *login.new_session;
  EXPECT_EQ(registrar.Handle("account.info", json::object(), session).body["code"], 2200);
  EXPECT_EQ(registrar.Handle("contact.info", {{"id", 1}}, session).body["code"], 2200);
  EXPECT_EQ(registrar.Handle("account.unlock", {{"tan", "000000"}}, session).body["code"], 2200);
  EXPECT_EQ(registrar.Handle("account.unlock", {{"tan", "123456"}}, session).body["code"], 1000);
  EXPECT_EQ(registrar.Handle("account.info", json::object(), session).body["code"], 1000);
}

// Protection is sent as a JSON boolean and read back as the text "1" or "0"; a field never set,
// such as org, reads back as an empty string.
TEST_F(RegistrarTest, ContactsRoundTripWithProtectionAsAWord) {
  Login();
  json created = Call("contact.create", {{"type", "PERSON"},
                                         {"name", "Jo Doe"},
                                         {"street", "Main St 1"},
                                         {"city", "Town"},
                                         {"pc", "12345"},
                                         {"sp", ""},
                                         {"cc", "DE"},
                                         {"voice", "+49.1234"},
                                         {"email", "jo@example.com"},
                                         {"protection", true}});
  ASSERT_EQ(created["code"], 1000);
  ASSERT_TRUE(created["resData"]["id"].is_number_integer());
  // The id comes back as a JSON integer, so it can be read as int64_t and passed back unconverted
  // to contact.info.
  int64_t id = created["resData"]["id"];
  json info = Call("contact.info", {{"id", id}, {"wide", 2}});
  ASSERT_EQ(info["code"], 1000);
  EXPECT_EQ(info["resData"]["contact"]["name"], "Jo Doe");
  EXPECT_EQ(info["resData"]["contact"]["protection"], "1");
  EXPECT_EQ(info["resData"]["contact"]["org"], "");
  // Update takes the id as text, as the provider sends it.
  EXPECT_EQ(Call("contact.update",
                 {{"id", std::to_string(id)}, {"org", "ACME"}, {"protection", false}})["code"],
            1000);
  info = Call("contact.info", {{"id", id}});
  EXPECT_EQ(info["resData"]["contact"]["org"], "ACME");
  EXPECT_EQ(info["resData"]["contact"]["protection"], "0");
  // A create with the lowercase type and only a name is refused with 2003.
  EXPECT_EQ(Call("contact.create", {{"type", "person"}, {"name", "x"}})["code"], 2003);
  EXPECT_EQ(Call("contact.delete", {{"id", id}})["code"], 1000);
  EXPECT_EQ(Call("contact.info", {{"id", id}})["code"], 2303);
}

// The update sends only transferLock and extData, yet every other field read back must still be
// what create sent, so update merges into the stored domain rather than replacing it.
TEST_F(RegistrarTest, DomainsKeepWhatCreateAndUpdateSent) {
  Login();
  json params = {{"domain", "example.com"},
                 {"ns", {"ns1.example.net"}},
                 {"period", "1"},
                 {"registrant", 1},
                 {"admin", 2},
                 {"tech", 3},
                 {"billing", 4},
                 {"transferLock", true},
                 {"renewalMode", "AUTORENEW"}};
  ASSERT_EQ(Call("domain.create", params)["code"], 1000);
  // Creating the same domain a second time answers 2302.
  EXPECT_EQ(Call("domain.create", params)["code"], 2302);
  ASSERT_EQ(Call("domain.update", {{"domain", "example.com"},
                                   {"transferLock", false},
                                   {"extData", {{"x-de-accept-trustee-tac", "1"}}}})["code"],
            1000);
  json info = Call("domain.info", {{"domain", "example.com"}, {"wide", 2}});
  ASSERT_EQ(info["code"], 1000);
  const json& data = info["resData"];
  EXPECT_EQ(data["domain"], "example.com");
  EXPECT_EQ(data["ns"], json({"ns1.example.net"}));
  EXPECT_EQ(data["period"], "1");
  EXPECT_EQ(data["renewalMode"], "AUTORENEW");
  EXPECT_EQ(data["transferLock"], false);
  EXPECT_EQ(data["registrant"], 1);
  EXPECT_EQ(data["billing"], 4);
  EXPECT_EQ(data["extData"], json({{"x-de-accept-trustee-tac", "1"}}));
  // A renewalMode of "x" is refused with 2005.
  EXPECT_EQ(Call("domain.update", {{"domain", "example.com"}, {"renewalMode", "x"}})["code"], 2005);
  EXPECT_EQ(Call("domain.delete", {{"domain", "example.com"}})["code"], 1000);
  EXPECT_EQ(Call("domain.info", {{"domain", "example.com"}})["code"], 2303);
}

// Records are kept per domain: the example.org record must not appear in the example.com listing,
// and the listing is in creation order, the A record before the MX record.
TEST_F(RegistrarTest, NameserverRecordsAreListedPerDomain) {
  Login();
  json a = Call("nameserver.createRecord", {{"domain", "example.com"},
                                            {"type", "A"},
                                            {"content", "192.0.2.1"},
                                            {"ttl", 300},
                                            {"name", "www"}});
  json mx = Call(
      "nameserver.createRecord",
      {{"domain", "example.com"}, {"type", "MX"}, {"content", "mail.example.com"}, {"prio", 10}});
  json other = Call("nameserver.createRecord",
                    {{"domain", "example.org"}, {"type", "A"}, {"content", "192.0.2.9"}});
  ASSERT_EQ(a["code"], 1000);
  ASSERT_EQ(mx["code"], 1000);
  ASSERT_EQ(other["code"], 1000);
  int64_t a_id = a["resData"]["id"];
  // The update changes ttl and urlAppend of the A record only; its name, content and prio stay as
  // created.
  EXPECT_EQ(Call("nameserver.updateRecord",
                 {{"id", std::to_string(a_id)}, {"ttl", 600}, {"urlAppend", true}})["code"],
            1000);

  json info = Call("nameserver.info", {{"domain", "example.com"}});
  ASSERT_EQ(info["code"], 1000);
  const json& records = info["resData"]["record"];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["id"], a_id);
  EXPECT_EQ(records[0]["type"], "A");
  EXPECT_EQ(records[0]["content"], "192.0.2.1");
  EXPECT_EQ(records[0]["name"], "www");
  EXPECT_EQ(records[0]["ttl"], 600);
  // Fields that were not sent get defaults: prio 0 for the A record, and ttl 3600 for the MX
  // record created without a ttl.
  EXPECT_EQ(records[0]["prio"], 0);
  EXPECT_EQ(records[0]["urlAppend"], true);
  EXPECT_EQ(records[1]["prio"], 10);
  EXPECT_EQ(records[1]["ttl"], 3600);

  EXPECT_EQ(Call("nameserver.deleteRecord", {{"id", std::to_string(a_id)}})["code"], 1000);
  // Deleting an id a second time answers 2303, as does info for a domain that has no records.
  EXPECT_EQ(Call("nameserver.deleteRecord", {{"id", std::to_string(a_id)}})["code"], 2303);
  EXPECT_EQ(Call("nameserver.info", {{"domain", "unknown.example"}})["code"], 2303);
}

// With fqdn_names set, nameserver.info lists each name lowercased and qualified with the domain.
// It adds a final dot to the content of MX, NS, CNAME and SRV records, while the store keeps both
// values as sent.
TEST(RegistrarFqdnNamesTest, ListsNamesQualifiedAndHostNamesWithAFinalDot) {
  RegistrarOptions options{"u", "p", ""};
  options.fqdn_names = true;
  Registrar registrar(options);
  auto login = registrar.Handle("account.login", {{"user", "u"}, {"pass", "p"}}, "");
  ASSERT_TRUE(login.new_session.has_value());
  struct Case {
    json sent;  // besides the domain
    const char* listed_name;
    const char* listed_content;
  } cases[] = {
      {{{"name", "WWW"}, {"type", "A"}, {"content", "192.0.2.1"}}, "www.example.com", "192.0.2.1"},
      {{{"type", "MX"}, {"content", "Mail.example.com"}}, "example.com", "Mail.example.com."},
      {{{"name", "@"}, {"type", "NS"}, {"content", "ns1.example.net."}},
       "example.com",
       "ns1.example.net."},
      {{{"name", "ftp.Example.com"}, {"type", "CNAME"}, {"content", "files"}},
       "ftp.example.com",
       "files."},
      {{{"name", "_sip._tcp"}, {"type", "SRV"}, {"content", "0 5060 sip.example.com"}},
       "_sip._tcp.example.com",
       "0 5060 sip.example.com."},
      {{{"name", "txt"}, {"type", "TXT"}, {"content", "a b"}}, "txt.example.com", "a b"},
  };
  for (const auto& c : cases) {
    json params = c.sent;
    params["domain"] = "example.com";
    json created = registrar.Handle("nameserver.createRecord", params, *login.new_session).body;
    ASSERT_EQ(created["code"], 1000) << created;
    json info =
        registrar.Handle("nameserver.info", {{"domain", "example.com"}}, *login.new_session).body;
    // back() is the record just created, since the listing grows by one per case in creation
    // order.
    const json& listed = info["resData"]["record"].back();
    EXPECT_EQ(listed["id"], created["resData"]["id"]);
    EXPECT_EQ(listed["name"], c.listed_name) << c.sent;
    EXPECT_EQ(listed["content"], c.listed_content) << c.sent;
    // The store keeps what was sent.
    json stored = registrar.Snapshot()["records"][std::to_string(listed["id"].get<int64_t>())];
    EXPECT_EQ(stored["content"], c.sent["content"]);
    EXPECT_EQ(stored["name"], c.sent.value("name", ""));
  }
}

// RFC 4509, section 2.3: a DNSKEY and the SHA-256 DS record made from it.
constexpr const char* kRfcKey =
    "AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/2pHm822aJ5iI9BMzNXxeYCmZDRD99WYwYqUSdjMm"
    "mAphXdvxegXd/M5+X7OrzKBaMbCVdFLUUh6DhweJBjEVv5f2wwjM9XzcnOf+EPbtG9DMBmADjFDc2w/rljwvFw==";

// ParseDnskey accepts only a DNSKEY line and rejects the same fields under the DS type. ComputeDs
// refuses an owner name that has an empty label.
TEST(DnssecDigestTest, MatchesThePublishedExample) {
  auto key = ParseDnskey(std::string("dskey.example.com. IN DNSKEY 256 3 5 ") + kRfcKey);
  ASSERT_TRUE(key.has_value());
  auto ds = ComputeDs(*key);
  ASSERT_TRUE(ds.has_value());
  // Text gives the DS as key tag, algorithm, digest type and hex digest, separated by single
  // spaces.
  EXPECT_EQ(ds->Text(),
            "60485 5 2 D4B7D520E7BB5F0F67674A0CCEB1E3E0614B93C4F9E99B8383F6A1E4469DA50A");
  EXPECT_FALSE(ParseDnskey("dskey.example.com. IN DS 256 3 5 AAAA").has_value());
  key->owner = "bad..example.";
  EXPECT_FALSE(ComputeDs(*key).has_value());
}

// adddnskey with calculateDigest answers with the DS text, whose last field is the digest that
// listkeys can then filter on.
TEST_F(RegistrarTest, DnssecKeysCarryTheComputedDigest) {
  Login();
  std::string dnskey = std::string("example.com. IN DNSKEY 257 3 5 ") + kRfcKey;
  json added = Call("dnssec.adddnskey",
                    {{"domainName", "example.com"}, {"dnskey", dnskey}, {"calculateDigest", true}});
  ASSERT_EQ(added["code"], 1000);
  std::string ds = added["resData"]["ds"];
  std::string digest = ds.substr(ds.rfind(' ') + 1);
  // Three spaces mean four fields, the first of which is the key tag compared with keyTag below.
  EXPECT_EQ(std::count(ds.begin(), ds.end(), ' '), 3);

  json listed =
      Call("dnssec.listkeys", {{"domainName", "example.com"}, {"digest", digest}, {"active", 1}});
  ASSERT_EQ(listed["code"], 1000);
  ASSERT_TRUE(listed["resData"].is_array());
  ASSERT_EQ(listed["resData"].size(), 1u);
  const json& key = listed["resData"][0];
  // Every listed member is text, numbers included, as the checks of algorithmId "5" and flagId
  // "257" show.
  for (const char* member : {"id", "ownerName", "publicKey", "digest", "status", "algorithmId",
                             "digestTypeId", "flagId", "keyTag"}) {
    EXPECT_TRUE(key[member].is_string()) << member;
  }
  EXPECT_EQ(key["ownerName"], "example.com");
  EXPECT_EQ(key["publicKey"], kRfcKey);
  EXPECT_EQ(key["digest"], digest);
  EXPECT_EQ(key["algorithmId"], "5");
  EXPECT_EQ(key["digestTypeId"], "2");
  EXPECT_EQ(key["flagId"], "257");
  EXPECT_EQ(ds.substr(0, ds.find(' ')), key["keyTag"]);

  // A digest that matches no key gives an empty array, not an error code.
  EXPECT_EQ(Call("dnssec.listkeys", {{"domainName", "example.com"}, {"digest", "00"}})["resData"],
            json::array());
  // A domain given with a trailing dot makes an owner name with an empty label.
  EXPECT_EQ(Call("dnssec.adddnskey", {{"domainName", "example.com."},
                                      {"dnskey", "example.com.. IN DNSKEY 257 3 5 AAAA"}})["code"],
            2005);
  // Keys are deleted by their listed id; a second delete of the same id answers 2303.
  EXPECT_EQ(Call("dnssec.deletednskey", {{"key", key["id"]}})["code"], 1000);
  EXPECT_EQ(Call("dnssec.deletednskey", {{"key", key["id"]}})["code"], 2303);
}

}  // namespace
}  // namespace tools::sandbox

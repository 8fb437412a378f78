// The contact callbacks against the sandbox registrar: result codes, the contact ID in
// both directions, malformed answers, and that a failure writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "zarvo/internal/resource/domain_contact.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::Value;
using tools::sandbox::Fault;

// The contact input. It sets neither fax nor state_province.
json Config() {
  return {{"type", "PERSON"},           {"name", "Jane Doe"},
          {"organization", "Doe Ltd"},  {"street_address", "Main St 1"},
          {"city", "Berlin"},           {"postal_code", "10115"},
          {"country_code", "DE"},       {"phone_number", "+49.30"},
          {"email", "jane@example.com"}};
}

// The registrar's contact record uses short member names: org, street, pc, sp, cc and voice. Most
// values differ from Config so that a read shows which ones it takes. org is empty and protection
// is the string "1".
json InfoContact() {
  return {{"id", 4711},        {"type", "PERSON"}, {"name", "Jane Roe"},
          {"org", ""},         {"street", "S 2"},  {"city", "Hamburg"},
          {"pc", "20095"},     {"sp", "HH"},       {"cc", "DE"},
          {"voice", "+49.40"}, {"fax", ""},        {"email", "roe@example.com"},
          {"remarks", ""},     {"protection", "1"}};
}

// The contact is nested under resData.contact and dumped by nlohmann::json, so the text has sorted
// keys, as the callbacks' re-serialized details do.
std::string InfoBody(int code, const json& contact) {
  return json{{"code", code}, {"resData", {{"contact", contact}}}}.dump();
}

class ContactCallbacksTest : public test_support::SandboxTest {
 protected:
  enum class Op { Create, Read, Update, Delete };

  // The state is rebuilt with the given ID on each call, so tests can pass an ID that is not a
  // number. Update differs from the state only by adding fax.
  tfplugin::Diagnostics Invoke(Op op, const std::string& id = "4711") {
    auto ctx = tfplugin::Context::Background();
    Value state = values.StateAfterCreate(Config(), id);
    switch (op) {
      case Op::Create:
        data_.emplace(values.ForCreate(Config()));
        return resourceContactCreate(ctx, *data_, meta);
      case Op::Read:
        data_.emplace(values.ForRead(state));
        return resourceContactRead(ctx, *data_, meta);
      case Op::Update: {
        json changed = Config();
        changed["fax"] = "+49.31";
        data_.emplace(values.ForUpdate(state, changed));
        return resourceContactUpdate(ctx, *data_, meta);
      }
      case Op::Delete:
        data_.emplace(values.ForRead(state));
        return resourceContactDelete(ctx, *data_, meta);
    }
    return {};
  }
  // This indexes by the enum's underlying value, so kMethods must follow the declaration order of
  // Op.
  static const char* Method(Op op) {
    static const char* const kMethods[] = {"contact.create", "contact.info", "contact.update",
                                           "contact.delete"};
    return kMethods[static_cast<int>(op)];
  }
  tfplugin::ResourceData& data() { return *data_; }

  test_support::ResourceValues values{DomainContactResource()};

 private:
  std::optional<tfplugin::ResourceData> data_;
};

// Create takes the new ID from resData.id, whether it is a number, a numeric string or a float;
// 4711.9 becomes "4711". An absent, boolean, null or array id gives "Unknown type" with that kind
// named. A missing resData is reported separately as a malformed answer. Read accepts only 1000,
// while the others also accept 1001.
TEST_F(ContactCallbacksTest, ResultCodesAndContactIds) {
  const std::string kOr1001 = "API response not status code 1000 or 1001. Got response: ";
  struct Case {
    Op op;
    std::string body;
    std::string summary;  // empty: success
    std::string detail;
    std::string id_after;  // the resource ID afterwards
  } cases[] = {
      {Op::Create, R"({"code":1000,"resData":{"id":4711}})", "", "", "4711"},
      {Op::Create, R"({"code":1001,"resData":{"id":"4711"}})", "", "", "4711"},
      {Op::Create, R"({"code":1000,"resData":{"id":4711.9}})", "", "", "4711"},
      {Op::Create, R"({"code":1000,"resData":{}})", "Unknown type",
       "API returned unknown type for contact id: absent", ""},
      {Op::Create, R"({"code":1000,"resData":{"id":true}})", "Unknown type",
       "API returned unknown type for contact id: boolean", ""},
      {Op::Create, R"({"code":1000,"resData":{"id":null}})", "Unknown type",
       "API returned unknown type for contact id: null", ""},
      {Op::Create, R"({"code":1000,"resData":{"id":[1]}})", "Unknown type",
       "API returned unknown type for contact id: array", ""},
      {Op::Create, R"({"code":1000})", "Could not create contact",
       R"(API response has no "resData" object. Got response: {"code":1000})", ""},
      {Op::Create, R"({"code":2005,"msg":"bad"})", "Could not create contact",
       kOr1001 + R"({"code":2005,"msg":"bad"})", ""},
      {Op::Read, InfoBody(1000, InfoContact()), "", "", "4711"},
      {Op::Read, InfoBody(1001, InfoContact()), "Could not get contact info",
       "API response not status code 1000. Got response: " + InfoBody(1001, InfoContact()), "4711"},
      {Op::Update, R"({"code":1000})", "", "", "4711"},
      {Op::Update, R"({"code":1001})", "", "", "4711"},
      {Op::Update, R"({"code":2303})", "Could not update contact", kOr1001 + R"({"code":2303})",
       "4711"},
      {Op::Delete, R"({"code":1000})", "", "", "4711"},
      {Op::Delete, R"({"code":1001})", "", "", "4711"},
      {Op::Delete, R"({"code":2305})", "Could not delete contact", kOr1001 + R"({"code":2305})",
       "4711"},
  };
  for (const auto& c : cases) {
    sandbox().SetFault(Method(c.op), Fault::Body(c.body));
    tfplugin::Diagnostics diags = Invoke(c.op);
    std::string what = std::string(Method(c.op)) + " answered " + c.body;
    // The ID is checked before branching, so failed cases also prove that the ID stays empty after
    // create and stays unchanged for the other operations.
    EXPECT_EQ(data().Id(), c.id_after) << what;
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << what << ": " << (diags.empty() ? "" : diags[0].detail);
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << what;
    EXPECT_EQ(diags[0].summary, c.summary) << what;
    EXPECT_EQ(diags[0].detail, c.detail) << what;
    EXPECT_TRUE(diags[0].path.empty());
    EXPECT_TRUE(data().Written().empty()) << what << ": a failure writes nothing";
  }
}

// Read maps each short registrar name onto its attribute and turns protection "1" into true. An
// empty org leaves the configured organization as it was.
TEST_F(ContactCallbacksTest, ReadWritesTheRegistrarsValues) {
  sandbox().SetFault("contact.info", Fault::Body(InfoBody(1000, InfoContact())));
  ASSERT_TRUE(Invoke(Op::Read).empty());
  Value state = data().State(true);
  EXPECT_EQ(*state.Attr("name"), Value::String("Jane Roe"));
  EXPECT_EQ(*state.Attr("street_address"), Value::String("S 2"));
  EXPECT_EQ(*state.Attr("postal_code"), Value::String("20095"));
  EXPECT_EQ(*state.Attr("state_province"), Value::String("HH"));
  EXPECT_EQ(*state.Attr("phone_number"), Value::String("+49.40"));
  EXPECT_EQ(*state.Attr("whois_protection"), Value::Bool(true));
  // This message appears only when the check fails.
  EXPECT_EQ(*state.Attr("organization"), Value::String("Doe Ltd")) << "empty \"org\" keeps it";
}

// A protection string that is not a boolean string puts the whole message in the summary and
// leaves the detail empty. Every other malformed case uses the "Could not get contact info"
// summary, with the problem and the response as detail. In all cases nothing is written.
TEST_F(ContactCallbacksTest, BadReadAnswersWriteNothing) {
  auto contact_with = [](const char* member, json value) {
    json c = InfoContact();
    c[member] = std::move(value);
    return c;
  };
  json without_cc = InfoContact();
  // Removing cc, rather than blanking it, triggers the "lacks" message.
  without_cc.erase("cc");
  struct Case {
    std::string body;
    std::string summary;
    std::string detail;
  } cases[] = {
      {InfoBody(1000, contact_with("protection", "yes")),
       "api error. expected 'protection' boolean string could not be converted to actual boolean "
       "value",
       ""},
      {R"({"code":1000})", "Could not get contact info",
       R"(API response has no "resData" object. Got response: {"code":1000})"},
      {R"({"code":1000,"resData":{"contact":[]}})", "Could not get contact info",
       R"(API response has no "contact" object in "resData". Got response: )"
       R"({"code":1000,"resData":{"contact":[]}})"},
      {InfoBody(1000, without_cc), "Could not get contact info",
       "API response lacks the contact's \"cc\". Got response: " + InfoBody(1000, without_cc)},
      {InfoBody(1000, contact_with("protection", true)), "Could not get contact info",
       "API response has a contact \"protection\" that is not a string. Got response: " +
           InfoBody(1000, contact_with("protection", true))},
      {R"({"resData":{}})", "Could not get contact info",
       R"(API response has no numeric status code. Got response: {"resData":{}})"},
  };
  for (const auto& c : cases) {
    sandbox().SetFault("contact.info", Fault::Body(c.body));
    tfplugin::Diagnostics diags = Invoke(Op::Read);
    ASSERT_EQ(diags.size(), 1u) << c.body;
    EXPECT_EQ(diags[0].summary, c.summary) << c.body;
    EXPECT_EQ(diags[0].detail, c.detail) << c.body;
    EXPECT_TRUE(data().Written().empty()) << c.body;
  }
}

// Read and delete parse the ID as a decimal before calling the registrar. "abc" fails with the
// parser's syntax message, and no request is sent.
TEST_F(ContactCallbacksTest, IdsThatAreNoNumbers) {
  for (Op op : {Op::Read, Op::Delete}) {
    tfplugin::Diagnostics diags = Invoke(op, "abc");
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].summary, "Could not read numerical contact id");
    EXPECT_EQ(diags[0].detail, "parsing \"abc\": invalid syntax");
  }
  EXPECT_TRUE(sandbox().Requests().empty()) << "nothing is sent for such an ID";
  // Update sends it as it is and lets the registrar judge it.
  tfplugin::Diagnostics diags = Invoke(Op::Update, "abc");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Could not update contact");
  ASSERT_EQ(sandbox().RequestsFor("contact.update").size(), 1u);
  // The update request carries the ID as the JSON string "abc".
  EXPECT_EQ(sandbox().RequestsFor("contact.update")[0].params["id"], "abc");
}

// A change of type is refused inside update before any request is made, and the diagnostic has an
// empty detail.
TEST_F(ContactCallbacksTest, TypeChangeIsRefusedWithoutACall) {
  json changed = Config();
  changed["type"] = "ORG";
  tfplugin::ResourceData d = values.ForUpdate(values.StateAfterCreate(Config(), "4711"), changed);
  tfplugin::Diagnostics diags = resourceContactUpdate(tfplugin::Context::Background(), d, meta);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "contact 'type' cannot be updated.");
  EXPECT_EQ(diags[0].detail, "");
  EXPECT_TRUE(sandbox().Requests().empty());
}

// The full cycle runs against the sandbox registrar's stored contacts. Info and delete send the ID
// as a JSON number, while update sends it as a string.
TEST_F(ContactCallbacksTest, LifecycleAtTheRegistrar) {
  ASSERT_TRUE(Invoke(Op::Create).empty());
  std::string id = data().Id();
  ASSERT_FALSE(id.empty());
  // The snapshot's contacts are keyed by the ID string the create returned.
  json stored = sandbox().GetRegistrar().Snapshot()["contacts"][id];
  EXPECT_EQ(stored["org"], "Doe Ltd");
  // Config has no state_province, so the stored sp is empty and protection is false.
  EXPECT_EQ(stored["sp"], "");
  EXPECT_EQ(stored["protection"], false);

  ASSERT_TRUE(Invoke(Op::Read, id).empty());
  EXPECT_EQ(*data().State(true).Attr("whois_protection"), Value::Bool(false));
  // The read takes street_address from the registrar, which stored the configured value at create.
  EXPECT_EQ(data().GetString("street_address"), "Main St 1");

  ASSERT_TRUE(Invoke(Op::Update, id).empty());
  // Only the update adds fax, so the stored value proves the update arrived.
  EXPECT_EQ(sandbox().GetRegistrar().Snapshot()["contacts"][id]["fax"], "+49.31");

  ASSERT_TRUE(Invoke(Op::Delete, id).empty());
  EXPECT_FALSE(sandbox().GetRegistrar().Snapshot()["contacts"].contains(id));

  std::vector<std::string> sent;
  for (const auto& r : sandbox().Requests()) sent.push_back(r.rpc_method + " " + r.params.dump());
  // Only the start of the create request is checked; the other three requests are matched exactly,
  // with the ID spliced in.
  EXPECT_THAT(sent,
              ::testing::ElementsAre(::testing::StartsWith("contact.create "),
                                     "contact.info {\"id\":" + id + ",\"wide\":2}",
                                     "contact.update {\"fax\":\"+49.31\",\"id\":\"" + id + "\"}",
                                     "contact.delete {\"id\":" + id + "}"));
}

}  // namespace
}  // namespace zarvo::internal::resource

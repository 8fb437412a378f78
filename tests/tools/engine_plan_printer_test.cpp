// The plan as a person reads it: one block per resource in terraform's layout, null
// attributes left out of a creation, unchanged ones hidden in an update, the attribute
// that forces a replacement marked, and sensitive values never shown.
#include "tfhost/plan_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tfhost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tfplugin::Type;
using tfplugin::Value;

WireAttribute Attr(Type t, bool computed) {
  WireAttribute a;
  a.type = std::move(t);
  a.optional = true;
  a.computed = computed;
  return a;
}

class EnginePlanPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WireBlock contacts;
    contacts.attributes["admin"] = Attr(Type::Number(), false);
    schema_.attributes["id"] = Attr(Type::String(), true);
    schema_.attributes["name"] = Attr(Type::String(), false);
    schema_.attributes["note"] = Attr(Type::String(), false);
    schema_.attributes["password"] = Attr(Type::String(), false);
    schema_.attributes["ttl"] = Attr(Type::Number(), true);
    schema_.attributes["nameservers"] = Attr(Type::Set(Type::String()), false);
    schema_.attributes["extra"] = Attr(Type::Map(Type::String()), false);
    WireNested nested;
    nested.nesting = tfplugin5::Schema::NestedBlock::SET;
    nested.block = std::make_shared<WireBlock>(contacts);
    schema_.blocks["contacts"] = nested;
  }

  Value Object(Value id, const char* name, const char* password, int64_t ttl,
               std::vector<const char*> servers, Value admin) {
    Type t = schema_.ObjectType();
    Value::List ns;
    for (const char* s : servers) ns.push_back(Value::String(s));
    Type contact = t.Attrs().at("contacts").Elem();
    return Value::ObjectOf(
        t, {{"id", std::move(id)},
            {"name", Value::String(name)},
            {"password", Value::String(password)},
            {"ttl", Value::Int(ttl)},
            {"nameservers", Value::SetOf(Type::String(), std::move(ns))},
            {"extra", Value::MapOf(Type::String(), {})},
            {"contacts", Value::SetOf(contact, {Value::ObjectOf(contact, {{"admin", admin}})})}});
  }

  ResourceChange Change(Action action, Value before, Value after) {
    ResourceChange c;
    c.address = {"zarvo_domain", "example"};
    c.action = action;
    c.before = before.type() == schema_.ObjectType() ? before : Value::Null(schema_.ObjectType());
    c.after = after.type() == schema_.ObjectType() ? after : Value::Null(schema_.ObjectType());
    c.schema = &schema_;
    c.sensitive_paths = {"password"};
    return c;
  }

  static std::string Print(const ResourceChange& c) {
    std::ostringstream out;
    PrintResourceChange(out, c);
    return out.str();
  }

  WireBlock schema_;
  Value unknown_id_ = Value::Unknown(Type::String());
};

TEST_F(EnginePlanPrinterTest, CreationShowsWhatIsSetAndWhatTheApplyDecides) {
  ResourceChange c = Change(Action::Create, Value(),
                            Object(unknown_id_, "zarvo-demo.com", "hunter2", 3600, {"ns2", "ns1"},
                                   Value::Unknown(Type::Number())));
  EXPECT_EQ(Print(c),
            "  # zarvo_domain.example will be created\n"
            "  + resource \"zarvo_domain\" \"example\" {\n"
            "      + extra       = {}\n"
            "      + id          = (known after apply)\n"
            "      + name        = \"zarvo-demo.com\"\n"
            "      + nameservers = [\n"
            "          + \"ns1\",\n"
            "          + \"ns2\",\n"
            "        ]\n"
            "      + password    = (sensitive value)\n"
            "      + ttl         = 3600\n"
            "\n"
            "      + contacts {\n"
            "          + admin = (known after apply)\n"
            "        }\n"
            "    }\n");
}

TEST_F(EnginePlanPrinterTest, UpdateShowsChangesAndCountsWhatItHides) {
  ResourceChange c =
      Change(Action::Update,
             Object(Value::String("x"), "n", "old-secret", 3600, {"ns1", "ns2"}, Value::Int(1)),
             Object(Value::String("x"), "n", "new-secret", 600, {"ns1", "ns3"}, Value::Int(2)));
  std::string text = Print(c);
  EXPECT_EQ(text,
            "  # zarvo_domain.example will be updated in-place\n"
            "  ~ resource \"zarvo_domain\" \"example\" {\n"
            "        id          = \"x\"\n"
            "        name        = \"n\"\n"
            "      ~ nameservers = [\n"
            "          - \"ns2\",\n"
            "          + \"ns3\",\n"
            "            # (1 unchanged element hidden)\n"
            "        ]\n"
            "      ~ password    = (sensitive value)\n"
            "      ~ ttl         = 3600 -> 600\n"
            "        # (1 unchanged attribute hidden)\n"
            "\n"
            "      - contacts {\n"
            "          - admin = 1 -> null\n"
            "        }\n"
            "      + contacts {\n"
            "          + admin = 2\n"
            "        }\n"
            "    }\n");
  EXPECT_THAT(text, Not(HasSubstr("secret")));
}

TEST_F(EnginePlanPrinterTest, ReplacementMarksTheCauseAndDestructionEndsInNull) {
  Value old = Object(Value::String("a.com"), "a.com", "pw", 3600, {"ns1"}, Value::Int(1));
  ResourceChange replace = Change(Action::Replace, old,
                                  Object(unknown_id_, "b.com", "pw", 3600, {"ns1"}, Value::Int(1)));
  replace.forces_replacement = {"name"};
  std::string text = Print(replace);
  EXPECT_THAT(text, HasSubstr("  # zarvo_domain.example must be replaced\n"
                              "-/+ resource \"zarvo_domain\" \"example\" {\n"
                              "      ~ id   = \"a.com\" -> (known after apply)\n"
                              "      ~ name = \"a.com\" -> \"b.com\" # forces replacement\n"
                              "        # (4 unchanged attributes hidden)\n"));
  EXPECT_THAT(text, HasSubstr("        # (1 unchanged block hidden)\n"));

  ResourceChange destroy = Change(Action::Delete, old, Value());
  text = Print(destroy);
  EXPECT_THAT(text, HasSubstr("  - resource \"zarvo_domain\" \"example\" {\n"
                              "      - extra       = {} -> null\n"
                              "      - id          = \"a.com\" -> null\n"));
  EXPECT_THAT(text, HasSubstr("      - password    = (sensitive value) -> null\n"));
  EXPECT_THAT(text, HasSubstr("      - contacts {\n          - admin = 1 -> null\n        }\n"));
  EXPECT_THAT(text, Not(HasSubstr("pw")));
}

TEST_F(EnginePlanPrinterTest, PlanSummarisesAndOutputsHideSensitiveValues) {
  Value obj = Object(Value::String("x"), "n", "pw", 1, {}, Value::Int(1));
  std::vector<ResourceChange> changes = {Change(Action::Create, Value(), obj),
                                         Change(Action::Replace, obj, obj),
                                         Change(Action::Delete, obj, Value())};
  std::vector<OutputChange> outputs = {
      {"id", std::nullopt, Value::Unknown(Type::String()), false},
      {"token", Value::String("old-token"), Value::String("new-token"), true}};
  std::ostringstream out;
  PrintPlan(out, changes, outputs, false);
  std::string text = out.str();
  EXPECT_THAT(text,
              HasSubstr("  + create\n  - destroy\n-/+ destroy and then create replacement\n"));
  EXPECT_THAT(text, HasSubstr("Plan: 2 to add, 0 to change, 2 to destroy.\n"));
  EXPECT_THAT(text, HasSubstr("Changes to Outputs:\n"
                              "  + id    = (known after apply)\n"
                              "  ~ token = (sensitive value) -> (sensitive value)\n"));
  EXPECT_THAT(text, Not(HasSubstr("token\"")));

  std::ostringstream none;
  PrintPlan(none, {}, {}, false);
  EXPECT_THAT(none.str(), HasSubstr("No changes. Your infrastructure matches the configuration."));

  std::ostringstream shown;
  PrintOutputs(shown, {{"list", {Value::ListOf(Type::String(), {Value::String("a")}), false}},
                       {"secret", {Value::String("s3cret"), true}}});
  EXPECT_EQ(shown.str(), "\nOutputs:\n\nlist = [\n  \"a\",\n]\nsecret = (sensitive value)\n");
}

}  // namespace
}  // namespace tfhost

// The configuration layer of the test host's engine on small inline fixtures: templates
// and the types their values take, references and the order they impose, variables and
// where their values come from, and the errors a user gets for a broken configuration.
#include "tfhost/configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace tfhost {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tfplugin::Type;
using tfplugin::Value;

// ---- Templates --------------------------------------------------------------------------------

struct TemplateCase {
  const char* text;
  // single is true only for a template that is exactly one interpolation, spaces inside the braces
  // allowed, with no text around it.
  bool single;
  // A bracketed string key is written back in dotted form, so var.m["key"] comes back as
  // var.m.key, while a numeric index keeps its brackets.
  std::vector<std::string> references;  // as written back
  std::string literal_text;             // the literal parts joined
};

// Joining the literal parts rebuilds the text with the interpolations cut out; in the last case
// the doubled $${ and %%{ come back as single ${ and %{.
TEST(EngineTemplateTest, SplitsLiteralsAndReferences) {
  const TemplateCase cases[] = {
      {"plain text", false, {}, "plain text"},
      {"${var.name}", true, {"var.name"}, ""},
      {"${ zarvo_domain.demo.name }", true, {"zarvo_domain.demo.name"}, ""},
      {"mail.${zarvo_domain.demo.name}", false, {"zarvo_domain.demo.name"}, "mail."},
      {"${var.a}${var.b}", false, {"var.a", "var.b"}, ""},
      {"${var.m[\"key\"]}-${zarvo_x.y.list[0]}", false, {"var.m.key", "zarvo_x.y.list[0]"}, "-"},
      // Escapes stay literal and are no references.
      {"$${var.name} and %%{x}", false, {}, "${var.name} and %{x}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseTemplate(c.text);
    // When the parse result is empty it carries an error message, which is printed so a failing
    // case shows why.
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(t->IsSingleExpression(), c.single);
    std::vector<std::string> refs;
    std::string literal;
    for (const auto& part : t->parts) {
      literal += part.literal;
      if (part.reference) refs.push_back(part.reference->ToString());
    }
    EXPECT_EQ(refs, c.references);
    EXPECT_EQ(literal, c.literal_text);
  }
}

// Only bare references are accepted inside ${ }. Function calls, arithmetic, %{ } directives,
// local values, a bare var and an index on a resource type without a name each fail with a message
// naming the problem.
TEST(EngineTemplateTest, RejectsWhatItDoesNotUnderstand) {
  const std::pair<const char*, const char*> cases[] = {
      {"${lower(var.name)}", "unsupported expression"},
      {"${var.a + 1}", "unsupported expression"},
      {"prefix ${var.name", "unterminated"},
      {"%{ if var.x }yes%{ endif }", "directives"},
      {"${local.name}", "\"local\" values are not available"},
      {"${var}", "a reference is var.NAME"},
      {"${zarvo_domain[0]}", "a reference is var.NAME"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto t = ParseTemplate(text);
    ASSERT_FALSE(t.has_value());
    EXPECT_THAT(t.error(), HasSubstr(message));
  }
}

// ---- Evaluation -------------------------------------------------------------------------------

WireAttribute Attr(Type t, bool required, bool optional, bool computed) {
  // The three flags are positional in the order required, optional, computed, so Attr(t, false,
  // true, true) is an optional and computed attribute.
  WireAttribute a;
  a.type = std::move(t);
  a.required = required;
  a.optional = optional;
  a.computed = computed;
  return a;
}

// A record-like resource: a required string, an optional+computed number, a computed id,
// a set of strings, and one required block of contacts.
WireBlock RecordSchema() {
  WireBlock contacts;
  // admin is required inside each contacts block, so a block holding only note fails with the
  // nested path contacts.admin.
  contacts.attributes["admin"] = Attr(Type::Number(), true, false, false);
  contacts.attributes["note"] = Attr(Type::String(), false, true, false);
  WireBlock b;
  // id is computed but neither required nor optional, which makes setting it in a body an error.
  b.attributes["id"] = Attr(Type::String(), false, false, true);
  b.attributes["domain"] = Attr(Type::String(), true, false, false);
  b.attributes["content"] = Attr(Type::String(), false, true, false);
  b.attributes["ttl"] = Attr(Type::Number(), false, true, true);
  b.attributes["append"] = Attr(Type::Bool(), false, true, false);
  b.attributes["nameservers"] = Attr(Type::Set(Type::String()), false, true, false);
  WireNested nested;
  // This is a set-nested block limited to exactly one item: zero blocks or two fail, and the tests
  // accept either a single JSON object or a one-element array for it.
  nested.nesting = tfplugin5::Schema::NestedBlock::SET;
  nested.min_items = 1;
  nested.max_items = 1;
  nested.block = std::make_shared<WireBlock>(contacts);
  b.blocks["contacts"] = nested;
  return b;
}

// Evaluates bodies against RecordSchema with a fixed set of variables and resource objects. The
// scope built from them points into the fixture, so it is used only while the fixture lives.
class EngineEvaluateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each variable entry is its value followed by whether it is sensitive; only secret is.
    vars_["ttl"] = {Value::Int(600), false};
    vars_["ttl_text"] = {Value::String("900"), false};
    vars_["flag_text"] = {Value::String("true"), false};
    vars_["secret"] = {Value::String("hunter2"), true};
    // A null string variable, used to check that null cannot be interpolated into a longer string.
    vars_["nothing"] = {Value::Null(Type::String()), false};
    vars_["servers"] = {Value::ListOf(Type::String(), {Value::String("ns1"), Value::String("ns2")}),
                        false};
    Type owner = Type::Object({{"id", Type::String()}, {"password", Type::String()}});
    // The second member lists the object's sensitive attributes: password is sensitive here, while
    // id is not.
    objects_[{"zarvo_contact", "owner"}] = {
        Value::ObjectOf(owner,
                        {{"id", Value::String("1000001")}, {"password", Value::String("pw")}}),
        {"password"}};
    // planned has an id that is not known yet, so anything drawn from it stays unknown.
    objects_[{"zarvo_contact", "planned"}] = {
        Value::ObjectOf(owner, {{"id", Value::Unknown(Type::String())}}), {}};
  }

  Scope MakeScope() const {
    // The lookup returns a pointer into objects_, or nullptr when the address is absent, which
    // evaluation reports as an undeclared resource.
    return Scope{&vars_, [this](const Address& a) -> const ResourceObject* {
                   auto it = objects_.find(a);
                   return it == objects_.end() ? nullptr : &it->second;
                 }};
  }

  // The record schema's body with the required parts filled in unless `body` sets them.
  Result<EvaluatedBody> Evaluate(json body) const {
    // Only absent keys are filled, so a case may still set domain to null to reach the
    // missing-argument error.
    if (!body.contains("domain")) body["domain"] = "example.com";
    if (!body.contains("contacts")) body["contacts"] = {{"admin", 1}};
    return EvaluateBody(body, schema_, MakeScope());
  }

  WireBlock schema_ = RecordSchema();
  VariableValues vars_;
  std::map<Address, ResourceObject> objects_;
};

// A lone interpolation keeps the type of what it refers to and is then converted to the
// attribute's type, while text around an interpolation makes a string. So ${var.ttl} gives 600 for
// ttl and "600" for content. Unknown parts make the whole value unknown, and lists, whether from a
// variable or from JSON, become the set the attribute declares.
TEST_F(EngineEvaluateTest, ValuesTakeTheTypeOfTheirAttribute) {
  struct Case {
    const char* what;
    json body;
    const char* attribute;
    Value want;
  };
  const Case cases[] = {
      {"a lone interpolation keeps its number", {{"ttl", "${var.ttl}"}}, "ttl", Value::Int(600)},
      {"a string variable converts to a number",
       {{"ttl", "${var.ttl_text}"}},
       "ttl",
       Value::Int(900)},
      {"a string converts to a bool",
       {{"append", "${var.flag_text}"}},
       "append",
       Value::Bool(true)},
      {"a literal number", {{"ttl", 30}}, "ttl", Value::Int(30)},
      {"a number in a string attribute",
       {{"content", "${var.ttl}"}},
       "content",
       Value::String("600")},
      {"text around interpolations makes a string",
       {{"content", "t=${var.ttl}s"}},
       "content",
       Value::String("t=600s")},
      {"a resource's id",
       {{"content", "${zarvo_contact.owner.id}"}},
       "content",
       Value::String("1000001")},
      {"an unknown attribute stays unknown",
       {{"content", "${zarvo_contact.planned.id}"}},
       "content",
       Value::Unknown(Type::String())},
      {"unknown inside a template makes the string unknown",
       {{"content", "id-${zarvo_contact.planned.id}"}},
       "content",
       Value::Unknown(Type::String())},
      {"a list variable becomes the set the attribute wants",
       {{"nameservers", "${var.servers}"}},
       "nameservers",
       Value::SetOf(Type::String(), {Value::String("ns1"), Value::String("ns2")})},
      {"a JSON list becomes a set, duplicates merged",
       {{"nameservers", {"b", "a", "b"}}},
       "nameservers",
       Value::SetOf(Type::String(), {Value::String("a"), Value::String("b")})},
      {"an escaped interpolation is text",
       {{"content", "$${var.ttl}"}},
       "content",
       Value::String("${var.ttl}")},
      {"unset optional attributes are null", json::object(), "content",
       Value::Null(Type::String())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Evaluate(c.body);
    ASSERT_TRUE(r.has_value()) << r.error();
    // On a mismatch the actual value's DebugString is printed next to the expected one.
    EXPECT_EQ(*r->value.Attr(c.attribute), c.want) << r->value.Attr(c.attribute)->DebugString();
  }
}

TEST_F(EngineEvaluateTest, ABlockIsAnObjectOrAListOfObjects) {
  Value want =
      *Evaluate({{"contacts", {{"admin", "${zarvo_contact.owner.id}"}}}})->value.Attr("contacts");
  ASSERT_EQ(want.Length(), 1u);
  // The string id converts to the number the block's attribute is.
  EXPECT_EQ(*want.Elements()[0].Attr("admin"), Value::Int(1000001));
  // The same block written as a one-element JSON array must give the same set as the object form
  // evaluated above.
  auto as_list = Evaluate({{"contacts", json::array({{{"admin", "${zarvo_contact.owner.id}"}}})}});
  ASSERT_TRUE(as_list.has_value()) << as_list.error();
  EXPECT_EQ(*as_list->value.Attr("contacts"), want);
}

// Each error names the attribute and what was wrong with it. Conversion errors describe the value
// found, such as the string "soon" or a list of string, and reference errors name the reference.
TEST_F(EngineEvaluateTest, BrokenBodiesNameWhatIsWrong) {
  const std::pair<json, const char*> cases[] = {
      {{{"ttl", "soon"}}, "\"ttl\": a number is required, got the string \"soon\""},
      {{{"ttl", "${var.ttl_text}x"}}, "a number is required"},
      {{{"ttl", {1, 2}}}, "a number is required, got a list"},
      {{{"colour", "red"}}, "unsupported argument \"colour\""},
      {{{"id", "fixed"}}, "unconfigurable attribute \"id\""},
      {{{"domain", nullptr}}, "missing required argument \"domain\""},
      {{{"contacts", json::array()}}, "insufficient contacts blocks"},
      {{{"contacts", json::array({{{"admin", 1}}, {{"admin", 2}}})}}, "too many contacts blocks"},
      {{{"contacts", {{"note", "x"}}}}, "missing required argument \"contacts.admin\""},
      {{{"content", "x-${var.nothing}"}}, "var.nothing: a null value cannot be part of a string"},
      {{{"content", "${zarvo_contact.owner.email}"}}, "has no attribute \"email\""},
      {{{"content", "${zarvo_contact.gone.id}"}}, "undeclared resource \"zarvo_contact.gone\""},
      {{{"content", "${var.servers}"}}, "a string is required, got a list of string"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body.dump());
    auto r = Evaluate(body);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), HasSubstr(message));
  }
}

TEST_F(EngineEvaluateTest, SensitiveSourcesMarkThePathsTheyReach) {
  // Sensitivity follows each value to the attribute it lands in: var.secret marks content, and the
  // owner's password marks contacts.note, with nested paths joined by dots.
  auto r = Evaluate({{"content", "user:${var.secret}"},
                     {"domain", "${zarvo_contact.owner.id}"},
                     {"contacts", {{"admin", 1}, {"note", "${zarvo_contact.owner.password}"}}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  // The owner's id is not sensitive although another attribute of it is.
  EXPECT_THAT(r->sensitive_paths, ElementsAre("contacts.note", "content"));
}

// Numbers and bools convert to their text and numeric strings parse to numbers. Unknown and null
// carry over to the target type, and map elements convert one by one. Number to bool, bool to
// number, "yes" to bool, and a map to an object with other attributes all give an empty result.
TEST(EngineConvertTest, FollowsTerraformsConversions) {
  EXPECT_EQ(*Convert(Value::Int(5), Type::String()), Value::String("5"));
  EXPECT_EQ(*Convert(Value::Bool(false), Type::String()), Value::String("false"));
  EXPECT_EQ(*Convert(Value::String("1.5"), Type::Number()),
            Value::Num(tfplugin::Number::Float(1.5)));
  EXPECT_EQ(*Convert(Value::Unknown(Type::String()), Type::Number()),
            Value::Unknown(Type::Number()));
  EXPECT_EQ(*Convert(Value::Null(Type::Number()), Type::String()), Value::Null(Type::String()));
  Value m = Value::MapOf(Type::String(), {{"a", Value::String("1")}});
  EXPECT_EQ(*Convert(m, Type::Map(Type::Number())),
            Value::MapOf(Type::Number(), {{"a", Value::Int(1)}}));
  EXPECT_FALSE(Convert(Value::Int(1), Type::Bool()).has_value());
  EXPECT_FALSE(Convert(Value::Bool(true), Type::Number()).has_value());
  EXPECT_FALSE(Convert(Value::String("yes"), Type::Bool()).has_value());
  EXPECT_FALSE(Convert(m, Type::Object({{"b", Type::String()}})).has_value());
}

// ---- Files, references and order ----------------------------------------------------------------

Result<Configuration> Parse(const std::string& text) {
  // Uses a single file named main.tf.json, so errors begin with that name.
  return ParseFiles({{"main.tf.json", text}});
}

// Turns addresses into TYPE.NAME text so the order can be compared as strings.
std::vector<std::string> Names(const std::vector<Address>& order) {
  std::vector<std::string> out;
  for (const auto& a : order) out.push_back(a.ToString());
  return out;
}

// Dependencies come from template references and from depends_on; var.zone adds none. The order
// matches taking, at each step, the smallest address whose dependencies are done. r_contact.x and
// r_first.q start ready, and r_contact.x goes first, freeing r_domain.main, which sorts before
// r_first.q. Then come r_record.b, r_record.a, which needs it, and r_alone.z last through its
// depends_on.
TEST(EngineConfigurationTest, OrdersByReferencesThenByAddress) {
  auto config = Parse(R"({
    "variable": {"zone": {"default": "example.com"}},
    "resource": {
      "r_record": {
        "b": {"domain": "${r_domain.main.name}"},
        "a": {"domain": "${r_domain.main.name}", "note": "after ${r_record.b.id}"}
      },
      "r_domain": {"main": {"name": "${var.zone}", "owner": "${r_contact.x.id}"}},
      "r_contact": {"x": {"name": "n"}},
      "r_alone": {"z": {"depends_on": ["r_record.a"], "name": "z"}},
      "r_first": {"q": {"name": "q"}}
    }
  })");
  ASSERT_TRUE(config.has_value()) << config.error();
  // Only direct references count: r_record.a lists r_domain.main and r_record.b but not
  // r_contact.x, which it reaches only through r_domain.main.
  EXPECT_EQ(config->resources.at({"r_record", "a"}).dependencies,
            (std::set<Address>{{"r_domain", "main"}, {"r_record", "b"}}));
  // depends_on is removed from the body once it has been read.
  EXPECT_FALSE(config->resources.at({"r_alone", "z"}).body.contains("depends_on"));
  auto order = ApplyOrder(*config);
  ASSERT_TRUE(order.has_value()) << order.error();
  EXPECT_THAT(Names(*order), ElementsAre("r_contact.x", "r_domain.main", "r_first.q", "r_record.b",
                                         "r_record.a", "r_alone.z"));
}

// a, b and c refer to each other in a ring, outside only depends on the ring, and self refers to
// itself. The first error names just the ring, with its members sorted by address, and leaves out
// outside.
TEST(EngineConfigurationTest, ACycleIsAnErrorNamingItsMembers) {
  auto config = Parse(R"({"resource": {"r": {
    "a": {"x": "${r.b.id}"}, "b": {"x": "${r.c.id}"}, "c": {"x": "${r.a.id}"},
    "outside": {"x": "${r.a.id}"}, "self": {"x": "${r.self.id}"}
  }}})");
  ASSERT_TRUE(config.has_value()) << config.error();
  auto order = ApplyOrder(*config);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), "Cycle: r.a, r.b, r.c");
  // Erasing r.a from the parsed configuration breaks the ring, and the self-reference is then
  // reported as a cycle of one.
  config->resources.erase({"r", "a"});
  order = ApplyOrder(*config);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), "Cycle: r.self");
}

// Errors begin with the file and, where there is one, the resource address. Unsupported constructs
// such as count, locals, complex type constraints and provider references to resources are refused
// outright.
TEST(EngineConfigurationTest, RejectsBrokenFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"resource": {"r": {"a": {"x": "${r.missing.id}"}}}})",
       "main.tf.json: r.a: reference to undeclared resource \"r.missing\""},
      {R"({"resource": {"r": {"a": {"x": "${var.nope}"}}}})",
       "reference to undeclared input variable \"nope\""},
      {R"({"resource": {"r": {"a": {"count": 2}}}})", "meta-argument \"count\" is not supported"},
      {R"({"resource": {"r": {"a": {"depends_on": ["r.b"]}}}})", "depends on undeclared resource"},
      {R"({"locals": {"a": 1}})", "unsupported top-level block \"locals\""},
      {R"json({"variable": {"v": {"type": "object({a=string})"}}})json",
       "unsupported type constraint"},
      {R"({"output": {"o": {"description": "no value"}}})", "\"value\" is required"},
      {R"({"provider": {"p": {"x": "${r.a.id}"}}, "resource": {"r": {"a": {}}}})",
       "cannot refer to resources"},
      {R"({"resource": {"r": {"a": {"x": "${lower(var.v)}"}}}})", "unsupported expression"},
      {R"({"resource": )", "main.tf.json: invalid JSON"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto config = Parse(text);
    ASSERT_FALSE(config.has_value());
    EXPECT_THAT(config.error(), HasSubstr(message));
  }
  // The same resource in two files is reported against the later file, naming where it was first
  // declared.
  auto twice = ParseFiles({{"a.tf.json", R"({"resource": {"r": {"x": {}}}})"},
                           {"b.tf.json", R"({"resource": {"r": {"x": {}}}})"}});
  ASSERT_FALSE(twice.has_value());
  EXPECT_THAT(twice.error(),
              HasSubstr("b.tf.json: r.x: duplicate resource, declared in a.tf.json"));
}

TEST(EngineConfigurationTest, LoadsTheCompleteExampleWithTheImportedRecord) {
  namespace fs = std::filesystem;
  // The directory name carries the process id, so separate test processes do not share it.
  fs::path dir = fs::temp_directory_path() / ("engine-config-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path examples = fs::path(ZARVO_SOURCE_DIR) / "examples" / "complete";
  fs::copy_file(examples / "main.tf.json", dir / "main.tf.json");
  // Only the main configuration and the imported record's file are copied, so the directory holds
  // exactly those two files.
  fs::copy_file(examples / "import" / "legacy.tf.json", dir / "legacy.tf.json");
  auto config = LoadDirectory(dir);
  // The directory is removed before any ASSERT, since a failed ASSERT would return before cleanup.
  fs::remove_all(dir);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->provider_name, "zarvo");
  EXPECT_EQ(config->outputs.size(), 2u);
  EXPECT_TRUE(config->variables.at("zarvo_password").sensitive);
  auto order = ApplyOrder(*config);
  ASSERT_TRUE(order.has_value()) << order.error();
  // The legacy record from the second file takes its place among the records by address.
  EXPECT_THAT(Names(*order),
              ElementsAre("zarvo_domain_contact.owner", "zarvo_domain.demo", "zarvo_dnssec_key.ksk",
                          "zarvo_nameserver_record.apex", "zarvo_nameserver_record.legacy",
                          "zarvo_nameserver_record.mail", "zarvo_nameserver_record.shop",
                          "zarvo_nameserver_record.www"));
}

// ---- Variables ----------------------------------------------------------------------------------

class EngineVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // name has no default, so a value must come from the command line or the environment. secret
    // has no type and is sensitive, and ttl and servers have defaults of their declared types.
    auto config = Parse(R"json({"variable": {
      "ttl": {"type": "number", "default": 3600},
      "name": {"type": "string"},
      "secret": {"sensitive": true},
      "servers": {"type": "list(string)", "default": ["ns1"]}
    }})json");
    ASSERT_TRUE(config.has_value()) << config.error();
    config_ = *config;
  }
  // assigned plays the part of -var pairs from the command line, in order. The environment lookup
  // reads env_ and returns nullopt for names it lacks.
  Result<VariableValues> Resolve(std::vector<std::pair<std::string, std::string>> assigned) {
    return ResolveVariables(config_, assigned, [this](const std::string& n) {
      auto it = env_.find(n);
      return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  }

  Configuration config_;
  // Environment values use the TF_VAR_ prefix before the variable name.
  std::map<std::string, std::string> env_ = {{"TF_VAR_name", "from-env"},
                                             {"TF_VAR_secret", "s3cret"}};
};

TEST_F(EngineVariablesTest, CommandLineBeatsEnvironmentBeatsDefault) {
  // name is assigned twice and the later value wins; ttl's text "600" becomes a number.
  auto v = Resolve({{"ttl", "600"}, {"name", "first"}, {"name", "second"}});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->at("ttl").value, Value::Int(600));  // converted to the declared type
  EXPECT_EQ(v->at("name").value, Value::String("second"));
  // secret comes only from the environment and keeps the sensitive flag from its declaration.
  EXPECT_EQ(v->at("secret").value, Value::String("s3cret"));
  EXPECT_TRUE(v->at("secret").sensitive);
  EXPECT_FALSE(v->at("name").sensitive);
  EXPECT_EQ(v->at("servers").value, Value::ListOf(Type::String(), {Value::String("ns1")}));

  env_.erase("TF_VAR_name");
  // An environment value for a list variable is parsed as JSON text.
  env_["TF_VAR_servers"] = R"(["a", "b"])";
  v = Resolve({{"name", "n"}});
  ASSERT_TRUE(v.has_value()) << v.error();
  // With nothing assigned, ttl falls back to its default.
  EXPECT_EQ(v->at("ttl").value, Value::Int(3600));
  EXPECT_EQ(v->at("servers").value,
            Value::ListOf(Type::String(), {Value::String("a"), Value::String("b")}));
}

TEST_F(EngineVariablesTest, MissingWrongAndUndeclaredValuesAreErrors) {
  env_.erase("TF_VAR_name");
  // With TF_VAR_name gone and nothing assigned, name has no source at all.
  auto missing = Resolve({});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error(), HasSubstr("no value for required variable \"name\""));

  // Text that cannot convert to the declared type is rejected with an error naming the variable.
  auto wrong = Resolve({{"name", "n"}, {"ttl", "an hour"}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_THAT(wrong.error(), HasSubstr("invalid value for variable \"ttl\": a number is required"));

  // Assigning a variable the configuration does not declare is an error too.
  auto undeclared = Resolve({{"name", "n"}, {"colour", "red"}});
  ASSERT_FALSE(undeclared.has_value());
  EXPECT_THAT(undeclared.error(), HasSubstr("undeclared variable \"colour\""));
}

}  // namespace
}  // namespace tfhost

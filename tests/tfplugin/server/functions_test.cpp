// Provider functions through the gRPC service, as Terraform sees them: the definitions in
// GetSchema and GetFunctions, and CallFunction's answer to well-formed and malformed
// calls. The service is never configured, as Terraform never configures a provider just to
// call one of its functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tfplugin/msgpack_codec.h"
#include "tfplugin/server/provider_service.h"

namespace tfplugin::server {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// concat(left string, right string) string, where right may be null; and probe(text
// string) string, whose argument picks a way to misbehave.
std::shared_ptr<Provider> TestProvider() {
  auto p = std::make_shared<Provider>();
  p->configure = [](const ContextPtr&, ResourceData&) -> std::pair<std::any, Diagnostics> {
    return {std::any(), {ErrorDiag("configure must not run for functions")}};
  };
  Function concat;
  concat.parameters = {{"left", Type::String(), "The start.", false},
                       {"right", Type::String(), "The end; null for none.", true}};
  concat.return_type = Type::String();
  concat.summary = "Joins two texts";
  concat.description = "Returns `left` followed by `right`.";
  concat.impl = [](const std::vector<Value>& args) -> Result<Value, FunctionError> {
    std::string right = args[1].IsNull() ? "" : args[1].AsString();
    return Value::String(args[0].AsString() + right);
  };
  p->functions["concat"] = concat;

  Function probe;
  probe.parameters = {{"text", Type::String(), "", false}};
  probe.return_type = Type::String();
  probe.impl = [](const std::vector<Value>& args) -> Result<Value, FunctionError> {
    const std::string& text = args[0].AsString();
    if (text == "refuse") return MakeUnexpected(FunctionError::At(0, "refused"));
    if (text == "refuse-far") return MakeUnexpected(FunctionError::At(7, "refused"));
    if (text == "refuse-bytes") return MakeUnexpected(FunctionError{"bad \xff byte", {}});
    if (text == "throw") throw std::runtime_error("boom");
    if (text == "throw-int") throw 42;
    if (text == "number") return Value::Int(1);
    if (text == "unknown") return Value::Unknown(Type::String());
    return Value::String(text);
  };
  p->functions["probe"] = probe;
  return p;
}

tfplugin5::DynamicValue Msgpack(const Value& v) {
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(msgpack_codec::Encode(v));
  return dv;
}

tfplugin5::DynamicValue Json(const std::string& json) {
  tfplugin5::DynamicValue dv;
  dv.set_json(json);
  return dv;
}

tfplugin5::DynamicValue Raw(const std::string& msgpack) {
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(msgpack);
  return dv;
}

Value Str(const std::string& s) { return Value::String(s); }

struct Call {
  std::string label;
  std::string name;
  std::vector<tfplugin5::DynamicValue> args;
  std::optional<std::string> result;  // set: the call succeeds with this string
  std::string error;                  // otherwise: text the error contains
  std::optional<int64_t> argument;    // and the argument it names
};

TEST(CallFunction, AnswersEveryCallWithAResultOrAFunctionError) {
  ProviderService service(TestProvider());
  const Value null_string = Value::Null(Type::String());
  const Call calls[] = {
      {"two strings", "concat", {Msgpack(Str("a")), Msgpack(Str("b"))}, "ab", "", {}},
      {"null where allowed", "concat", {Msgpack(Str("a")), Msgpack(null_string)}, "a", "", {}},
      {"empty dynamic value is null", "concat", {Msgpack(Str("a")), {}}, "a", "", {}},
      {"JSON form", "concat", {Json("\"x\""), Json("\"y\"")}, "xy", "", {}},
      {"null where not allowed",
       "concat",
       {Msgpack(null_string), Msgpack(Str("b"))},
       {},
       "Argument \"left\" must not be null",
       0},
      {"unknown argument",
       "concat",
       {Msgpack(Str("a")), Msgpack(Value::Unknown(Type::String()))},
       {},
       "Argument \"right\" is not known yet",
       1},
      {"wrong type",
       "concat",
       {Msgpack(Str("a")), Msgpack(Value::Bool(true))},
       {},
       "argument \"right\"",
       1},
      {"bytes that are no msgpack",
       "concat",
       {Raw("\xc1"), Msgpack(Str("b"))},
       {},
       "argument \"left\"",
       0},
      {"too few",
       "concat",
       {Msgpack(Str("a"))},
       {},
       "The function \"concat\" takes 2 arguments (left, right), not 1.",
       {}},
      {"too many",
       "concat",
       {Msgpack(Str("a")), Msgpack(Str("b")), Msgpack(Str("c"))},
       {},
       "takes 2 arguments (left, right), not 3",
       {}},
      {"no such function",
       "concatenate",
       {},
       {},
       "The provider has no function \"concatenate\"",
       {}},
      {"callback's own error", "probe", {Msgpack(Str("refuse"))}, {}, "refused", 0},
      {"callback names an argument that is not there",
       "probe",
       {Msgpack(Str("refuse-far"))},
       {},
       "refused",
       {}},
      {"error text not UTF-8",
       "probe",
       {Msgpack(Str("refuse-bytes"))},
       {},
       "bad \xef\xbf\xbd byte",
       {}},
      {"callback throws",
       "probe",
       {Msgpack(Str("throw"))},
       {},
       "The function \"probe\" failed: boom",
       {}},
      {"callback throws no exception object",
       "probe",
       {Msgpack(Str("throw-int"))},
       {},
       "The function \"probe\" failed.",
       {}},
      {"result of the wrong type",
       "probe",
       {Msgpack(Str("number"))},
       {},
       "returned a value of type \"number\" instead of \"string\"",
       {}},
      {"unknown result", "probe", {Msgpack(Str("unknown"))}, {}, "returned an unknown value", {}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.label);
    tfplugin5::CallFunction::Request req;
    req.set_name(c.name);
    for (const auto& a : c.args) *req.add_arguments() = a;
    tfplugin5::CallFunction::Response resp;
    grpc::Status status = service.CallFunction(nullptr, &req, &resp);
    ASSERT_TRUE(status.ok()) << status.error_message();
    if (c.result) {
      ASSERT_FALSE(resp.has_error()) << resp.error().text();
      auto v = msgpack_codec::Decode(resp.result().msgpack(), Type::String());
      ASSERT_TRUE(v.has_value()) << v.error();
      EXPECT_EQ(*v, Str(*c.result));
      continue;
    }
    ASSERT_TRUE(resp.has_error());
    EXPECT_FALSE(resp.has_result());
    EXPECT_THAT(resp.error().text(), HasSubstr(c.error));
    EXPECT_EQ(resp.error().has_function_argument(), c.argument.has_value());
    if (c.argument) EXPECT_EQ(resp.error().function_argument(), *c.argument);
  }
}

TEST(GetSchema, CarriesTheFunctionDefinitions) {
  ProviderService service(TestProvider());
  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(service.GetSchema(nullptr, nullptr, &schema).ok());
  EXPECT_THAT(schema.diagnostics(), IsEmpty());
  ASSERT_EQ(schema.functions().count("concat"), 1u);
  const tfplugin5::Function& f = schema.functions().at("concat");
  ASSERT_EQ(f.parameters_size(), 2);
  EXPECT_EQ(f.parameters(0).name(), "left");
  EXPECT_EQ(f.parameters(0).type(), "\"string\"");
  EXPECT_FALSE(f.parameters(0).allow_null_value());
  EXPECT_TRUE(f.parameters(1).allow_null_value());
  EXPECT_FALSE(f.parameters(1).allow_unknown_values());
  EXPECT_EQ(f.parameters(1).description(), "The end; null for none.");
  EXPECT_EQ(f.return_().type(), "\"string\"");
  EXPECT_EQ(f.summary(), "Joins two texts");
  EXPECT_EQ(f.description(), "Returns `left` followed by `right`.");
  EXPECT_FALSE(f.has_variadic_parameter());

  tfplugin5::GetFunctions::Response functions;
  ASSERT_TRUE(service.GetFunctions(nullptr, nullptr, &functions).ok());
  ASSERT_EQ(functions.functions_size(), schema.functions_size());
  for (const auto& [name, def] : schema.functions()) {
    EXPECT_EQ(functions.functions().at(name).SerializeAsString(), def.SerializeAsString()) << name;
  }
}

TEST(ValidateProviderDefinition, FindsBrokenFunctionDefinitions) {
  auto ok = [](const std::vector<Value>&) -> Result<Value, FunctionError> {
    return Value::String("");
  };
  struct Case {
    std::string name;
    std::vector<FunctionParameter> parameters;
    bool with_callback;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"to_ascii",
       {{"name", Type::String(), "", false}, {"name2", Type::Number(), "", false}},
       true,
       ""},
      {"", {}, true, "names must be lower case"},
      {"ToAscii", {}, true, "names must be lower case"},
      {"2ascii", {}, true, "not starting with a digit"},
      {"to-ascii", {}, true, "names must be lower case"},
      {"to_ascii", {}, false, "has no callback"},
      {"to_ascii", {{"", Type::String(), "", false}}, true, "parameter 0 (\"\")"},
      {"to_ascii", {{"Name", Type::String(), "", false}}, true, "parameter 0 (\"Name\")"},
      {"to_ascii",
       {{"name", Type::String(), "", false}, {"name", Type::Number(), "", false}},
       true,
       "parameter \"name\" is declared twice"},
  };
  for (const auto& c : cases) {
    Provider p;
    Function f;
    f.parameters = c.parameters;
    if (c.with_callback) f.impl = ok;
    p.functions[c.name] = f;
    Diagnostics diags = ValidateProviderDefinition(p);
    if (c.error.empty()) {
      EXPECT_THAT(diags, IsEmpty()) << c.name;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.name << ": " << c.error;
    EXPECT_THAT(diags[0].detail, HasSubstr(c.error)) << c.name;
    EXPECT_THAT(diags[0].detail, HasSubstr("function \"" + c.name + "\"")) << c.name;
  }
}

}  // namespace
}  // namespace tfplugin::server

// Every configuration under examples/ must be accepted by the provider's schema: attribute
// names exist, values have the declared types, required attributes and blocks are present,
// and every call of a provider function names one of the provider's functions with as many
// arguments as it takes, each of its parameter's type. The examples are shown on the
// documentation pages, so a renamed attribute or function must not leave a stale example
// behind. The reader understands the subset of HCL the examples use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zarvo/provider.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tfplugin::Schema;
using tfplugin::ValueType;

// ---- The reader ------------------------------------------------------------------------

struct HclValue {
  // A reference (zarvo_domain_contact.owner.id, var.x) is unknown until apply and may have
  // any type.
  // A call of a provider function, provider::<provider>::<function>(...); the only calls
  // the reader takes, as only their types are known.
  enum class Kind { String, Number, Bool, Null, List, Map, Reference, Call } kind = Kind::Null;
  std::vector<HclValue> elems;              // List; Call: the arguments
  std::map<std::string, HclValue> entries;  // Map
  std::string function;                     // Call
};

struct HclBlock;

struct HclBody {
  std::vector<std::pair<std::string, HclValue>> attrs;
  std::vector<HclBlock> blocks;
};

struct HclBlock {
  std::string type;
  std::vector<std::string> labels;
  HclBody body;
};

class Reader {
 public:
  explicit Reader(std::string text) : s_(std::move(text)) {}

  // The top-level body, or nullopt with `error` set.
  std::optional<HclBody> ReadFile(std::string& error) {
    HclBody body;
    if (!ReadBody(body, /*top=*/true)) {
      error = "line " + std::to_string(Line()) + ": " + error_;
      return std::nullopt;
    }
    return body;
  }

 private:
  int Line() const {
    int line = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    return line;
  }

  bool Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }

  void SkipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '#' || s_.compare(pos_, 2, "//") == 0) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        size_t end = s_.find("*/", pos_ + 2);
        pos_ = end == std::string::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool Peek(char c) {
    SkipSpace();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  bool Expect(char c) {
    if (!Peek(c)) return Fail(std::string("expected '") + c + "'");
    ++pos_;
    return true;
  }

  static bool IdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  }

  // An identifier, or a dotted traversal when `traversal` is set.
  std::string Identifier(bool traversal) {
    SkipSpace();
    size_t start = pos_;
    if (pos_ < s_.size() &&
        (std::isalpha(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
      while (pos_ < s_.size() && (IdentChar(s_[pos_]) || (traversal && s_[pos_] == '.'))) ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  bool QuotedString(std::string& out) {
    if (!Expect('"')) return false;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      if (s_[pos_] == '\n') return Fail("unterminated string");
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
      out += s_[pos_++];
    }
    if (pos_ >= s_.size()) return Fail("unterminated string");
    ++pos_;
    return true;
  }

  // Comma-separated values up to `close` (a trailing comma allowed), as in a list or the
  // arguments of a call.
  bool ReadValuesUntil(char close, std::vector<HclValue>& out) {
    while (!Peek(close)) {
      HclValue e;
      if (!ReadValue(e)) return false;
      out.push_back(std::move(e));
      if (!Peek(',')) break;
      ++pos_;
    }
    return Expect(close);
  }

  bool ReadValue(HclValue& v) {
    SkipSpace();
    if (pos_ >= s_.size()) return Fail("expected a value");
    char c = s_[pos_];
    if (c == '"') {
      v.kind = HclValue::Kind::String;
      std::string text;
      return QuotedString(text);
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      size_t used = 0;
      try {
        std::stod(s_.substr(pos_, 40), &used);
      } catch (const std::exception&) {
        return Fail("malformed number");
      }
      pos_ += used;
      v.kind = HclValue::Kind::Number;
      return true;
    }
    if (c == '[') {
      ++pos_;
      v.kind = HclValue::Kind::List;
      return ReadValuesUntil(']', v.elems);
    }
    if (c == '{') {
      ++pos_;
      v.kind = HclValue::Kind::Map;
      while (!Peek('}')) {
        std::string key;
        if (Peek('"')) {
          if (!QuotedString(key)) return false;
        } else {
          key = Identifier(false);
          if (key.empty()) return Fail("expected a map key");
        }
        if (Peek(':')) {
          ++pos_;
        } else if (!Expect('=')) {
          return false;
        }
        HclValue e;
        if (!ReadValue(e)) return false;
        v.entries[key] = std::move(e);
        if (Peek(',')) ++pos_;
      }
      return Expect('}');
    }
    std::string word = Identifier(true);
    if (word.empty()) return Fail(std::string("unexpected '") + c + "'");
    while (s_.compare(pos_, 2, "::") == 0) {
      pos_ += 2;
      word += "::" + Identifier(true);
    }
    if (Peek('(')) {
      if (word.rfind("provider::", 0) != 0)
        return Fail("function calls are not supported: " + word);
      ++pos_;
      v.kind = HclValue::Kind::Call;
      v.function = word;
      return ReadValuesUntil(')', v.elems);
    }
    if (word == "true" || word == "false") {
      v.kind = HclValue::Kind::Bool;
    } else if (word == "null") {
      v.kind = HclValue::Kind::Null;
    } else {
      v.kind = HclValue::Kind::Reference;
    }
    return true;
  }

  // Attributes `name = value` and blocks `type "label"... { body }` up to the closing brace
  // (or the end of the text at the top level).
  bool ReadBody(HclBody& body, bool top) {
    while (true) {
      SkipSpace();
      if (pos_ >= s_.size()) return top ? true : Fail("unexpected end of file, expected '}'");
      if (s_[pos_] == '}') return top ? Fail("unexpected '}'") : true;
      std::string name = Identifier(false);
      if (name.empty()) return Fail(std::string("unexpected '") + s_[pos_] + "'");
      if (Peek('=')) {
        ++pos_;
        HclValue v;
        if (!ReadValue(v)) return false;
        body.attrs.emplace_back(name, std::move(v));
        continue;
      }
      HclBlock block;
      block.type = name;
      while (Peek('"')) {
        std::string label;
        if (!QuotedString(label)) return false;
        block.labels.push_back(label);
      }
      if (!Expect('{')) return false;
      if (!ReadBody(block.body, false)) return false;
      if (!Expect('}')) return false;
      body.blocks.push_back(std::move(block));
    }
  }

  std::string s_;
  size_t pos_ = 0;
  std::string error_;
};

// ---- The check against the schema ------------------------------------------------------

// The function a call names, when it is one of the provider's.
const tfplugin::Function* CalledFunction(const HclValue& call, const tfplugin::Provider& p) {
  const std::string prefix = "provider::zarvo::";
  if (call.function.rfind(prefix, 0) != 0) return nullptr;
  auto it = p.functions.find(call.function.substr(prefix.size()));
  return it == p.functions.end() ? nullptr : &it->second;
}

// Whether a value may stand where `type` is expected. A call is judged by its return type;
// whether the call itself is right is CheckCalls' concern.
bool ConformsTo(const HclValue& v, const tfplugin::Type& type, const tfplugin::Provider& p) {
  using K = HclValue::Kind;
  using TK = tfplugin::Type::Kind;
  if (v.kind == K::Reference || v.kind == K::Null) return true;
  if (v.kind == K::Call) {
    const tfplugin::Function* f = CalledFunction(v, p);
    return !f || f->return_type == type;
  }
  switch (type.kind()) {
    case TK::String:
      return v.kind == K::String;
    case TK::Number:
      return v.kind == K::Number;
    case TK::Bool:
      return v.kind == K::Bool;
    case TK::List:
    case TK::Set:
      return v.kind == K::List &&
             std::all_of(v.elems.begin(), v.elems.end(),
                         [&](const HclValue& e) { return ConformsTo(e, type.Elem(), p); });
    case TK::Map:
      return v.kind == K::Map &&
             std::all_of(v.entries.begin(), v.entries.end(),
                         [&](const auto& e) { return ConformsTo(e.second, type.Elem(), p); });
    case TK::Object:
      return v.kind == K::Map;
  }
  return false;
}

// Every provider function call in `v`, however deeply nested: a function the provider has,
// called with its number of arguments, each of its parameter's type.
void CheckCalls(const HclValue& v, const tfplugin::Provider& p, const std::string& where,
                std::vector<std::string>& errors) {
  for (const auto& e : v.elems) CheckCalls(e, p, where, errors);
  for (const auto& [k, e] : v.entries) CheckCalls(e, p, where, errors);
  if (v.kind != HclValue::Kind::Call) return;
  const tfplugin::Function* f = CalledFunction(v, p);
  std::string at = where + ": " + v.function;
  if (!f) {
    errors.push_back(at + ": unknown function");
    return;
  }
  if (v.elems.size() != f->parameters.size()) {
    errors.push_back(at + ": takes " + std::to_string(f->parameters.size()) + " arguments, not " +
                     std::to_string(v.elems.size()));
    return;
  }
  for (size_t i = 0; i < v.elems.size(); ++i) {
    if (!ConformsTo(v.elems[i], f->parameters[i].type, p)) {
      errors.push_back(at + ": argument " + f->parameters[i].name +
                       " does not have the parameter's type");
    }
  }
}

bool Conforms(const HclValue& v, ValueType type, ValueType elem, const tfplugin::Provider& p) {
  using K = HclValue::Kind;
  if (v.kind == K::Reference || v.kind == K::Null) return true;
  if (v.kind == K::Call) {
    Schema s;
    s.type = type;
    s.elem_type = elem;
    return ConformsTo(v, s.ValueTypeOf(), p);
  }
  switch (type) {
    case ValueType::String:
      return v.kind == K::String;
    case ValueType::Int:
    case ValueType::Float:
      return v.kind == K::Number;
    case ValueType::Bool:
      return v.kind == K::Bool;
    case ValueType::List:
    case ValueType::Set:
      if (v.kind != K::List) return false;
      for (const auto& e : v.elems) {
        if (!Conforms(e, elem, ValueType::String, p)) return false;
      }
      return true;
    case ValueType::Map:
      if (v.kind != K::Map) return false;
      for (const auto& [k, e] : v.entries) {
        if (!Conforms(e, elem, ValueType::String, p)) return false;
      }
      return true;
  }
  return false;
}

bool ReadOnly(const Schema& s) { return !s.required && !s.optional && !s.default_value; }

void CheckBody(const HclBody& body, const tfplugin::Block& schema, const tfplugin::Provider& p,
               const std::string& where, bool resource_top, std::vector<std::string>& errors) {
  static const std::vector<std::string> kMetaArgs = {"count", "for_each", "depends_on", "provider"};
  std::map<std::string, int> seen;
  for (const auto& [name, value] : body.attrs) {
    ++seen[name];
    std::string at = where + "." + name;
    CheckCalls(value, p, at, errors);
    if (resource_top && std::count(kMetaArgs.begin(), kMetaArgs.end(), name)) continue;
    const Schema* s = schema.Find(name);
    if (!s) {
      errors.push_back(at + ": unknown attribute");
    } else if (ReadOnly(*s)) {
      errors.push_back(at + ": is read-only");
    } else if (s->IsBlock()) {
      errors.push_back(at + ": is a block, not an attribute");
    } else if (!Conforms(value, s->type, s->elem_type, p)) {
      errors.push_back(at + ": value does not have the attribute's type");
    }
  }
  for (const auto& block : body.blocks) {
    ++seen[block.type];
    if (resource_top && block.type == "lifecycle") continue;
    const Schema* s = schema.Find(block.type);
    std::string at = where + "." + block.type;
    if (!s) {
      errors.push_back(at + ": unknown block");
    } else if (!s->IsBlock()) {
      errors.push_back(at + ": is an attribute, not a block");
    } else {
      CheckBody(block.body, *s->elem_block, p, at, false, errors);
    }
  }
  for (const auto& [name, s] : schema.attributes) {
    int n = seen.count(name) ? seen.at(name) : 0;
    if (s.required && n == 0) errors.push_back(where + "." + name + ": required but missing");
    if (s.IsBlock() && n > 0 && n < s.min_items) {
      errors.push_back(where + "." + name + ": fewer blocks than allowed");
    }
    if (s.IsBlock() && s.max_items > 0 && n > s.max_items) {
      errors.push_back(where + "." + name + ": more blocks than allowed");
    }
    if (!s.IsBlock() && n > 1) errors.push_back(where + "." + name + ": set more than once");
  }
}

// Reads `text` and checks its provider, resource and data blocks; the reader's error or the
// schema mismatches, one per line.
std::vector<std::string> CheckConfig(const std::string& text, const tfplugin::Provider& p) {
  std::string error;
  auto body = Reader(text).ReadFile(error);
  if (!body) return {"syntax: " + error};
  std::vector<std::string> errors;
  for (const auto& block : body->blocks) {
    if (block.type == "terraform" || block.type == "variable") continue;
    if (block.type == "output" || block.type == "locals") {
      std::string where = block.type + (block.labels.empty() ? "" : "." + block.labels[0]);
      for (const auto& [name, value] : block.body.attrs) {
        CheckCalls(value, p, where + "." + name, errors);
      }
      continue;
    }
    if (block.type == "provider" && block.labels.size() == 1 && block.labels[0] == "zarvo") {
      CheckBody(block.body, p.schema, p, "provider.zarvo", false, errors);
    } else if (block.type == "resource" && block.labels.size() == 2) {
      auto it = p.resources.find(block.labels[0]);
      std::string where = block.labels[0] + "." + block.labels[1];
      if (it == p.resources.end()) {
        errors.push_back(where + ": unknown resource type");
      } else {
        CheckBody(block.body, it->second.schema, p, where, true, errors);
      }
    } else if (block.type == "data" && block.labels.size() == 2) {
      auto it = p.data_sources.find(block.labels[0]);
      std::string where = "data." + block.labels[0] + "." + block.labels[1];
      if (it == p.data_sources.end()) {
        errors.push_back(where + ": unknown data source");
      } else {
        CheckBody(block.body, it->second.schema, p, where, true, errors);
      }
    } else {
      errors.push_back("unexpected top-level block " + block.type);
    }
  }
  if (!body->attrs.empty()) errors.push_back("unexpected top-level attribute");
  return errors;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const fs::path kExamples = fs::path(ZARVO_SOURCE_DIR) / "examples";

// ---- Tests -----------------------------------------------------------------------------

TEST(Examples, EveryExampleMatchesTheSchema) {
  auto provider = zarvo::Provider();
  std::vector<fs::path> files = {kExamples / "provider" / "provider.tf"};
  for (const auto& [type, resource] : provider->resources) {
    fs::path file = kExamples / "resources" / type / "resource.tf";
    EXPECT_TRUE(fs::exists(file)) << type << " has no example";
    files.push_back(file);
  }
  for (const auto& [type, data_source] : provider->data_sources) {
    fs::path file = kExamples / "data-sources" / type / "data-source.tf";
    EXPECT_TRUE(fs::exists(file)) << type << " has no example";
    files.push_back(file);
  }
  for (const auto& [name, function] : provider->functions) {
    fs::path file = kExamples / "functions" / name / "function.tf";
    EXPECT_TRUE(fs::exists(file)) << name << " has no example";
    files.push_back(file);
  }
  for (const auto& file : files) {
    if (!fs::exists(file)) continue;
    std::string text = ReadText(file);
    EXPECT_THAT(CheckConfig(text, *provider), IsEmpty()) << file;
  }
}

TEST(Examples, EachExampleDeclaresItsOwnType) {
  auto provider = zarvo::Provider();
  std::vector<std::pair<std::string, fs::path>> examples;  // block type and label, file
  for (const auto& [type, resource] : provider->resources) {
    examples.emplace_back("resource " + type, kExamples / "resources" / type / "resource.tf");
  }
  for (const auto& [type, data_source] : provider->data_sources) {
    examples.emplace_back("data " + type, kExamples / "data-sources" / type / "data-source.tf");
  }
  for (const auto& [declaration, file] : examples) {
    if (!fs::exists(file)) continue;
    std::string error;
    auto body = Reader(ReadText(file)).ReadFile(error);
    ASSERT_TRUE(body) << file << ": " << error;
    bool found = false;
    for (const auto& b : body->blocks) {
      found = found || (!b.labels.empty() && b.type + " " + b.labels[0] == declaration);
    }
    EXPECT_TRUE(found) << file << " does not declare " << declaration;
  }
}

// The provider functions a configuration calls, in all its blocks and values.
void CollectCalls(const HclValue& v, std::set<std::string>& out) {
  if (v.kind == HclValue::Kind::Call) out.insert(v.function);
  for (const auto& e : v.elems) CollectCalls(e, out);
  for (const auto& [k, e] : v.entries) CollectCalls(e, out);
}
void CollectCalls(const HclBody& body, std::set<std::string>& out) {
  for (const auto& [name, value] : body.attrs) CollectCalls(value, out);
  for (const auto& block : body.blocks) CollectCalls(block.body, out);
}

TEST(Examples, EachFunctionExampleCallsItsFunction) {
  auto provider = zarvo::Provider();
  for (const auto& [name, function] : provider->functions) {
    fs::path file = kExamples / "functions" / name / "function.tf";
    if (!fs::exists(file)) continue;
    std::string error;
    auto body = Reader(ReadText(file)).ReadFile(error);
    ASSERT_TRUE(body) << file << ": " << error;
    std::set<std::string> calls;
    CollectCalls(*body, calls);
    EXPECT_TRUE(calls.count("provider::zarvo::" + name)) << file << " does not call " << name;
  }
}

// The checker must see the faults a stale or careless example would have; otherwise the
// test above passes without checking anything.
TEST(Examples, CheckerFindsFaults) {
  auto provider = zarvo::Provider();
  const std::string record_head =
      "resource \"zarvo_nameserver_record\" \"r\" {\n  domain = \"example.com\"\n"
      "  type = \"A\"\n";
  struct Case {
    std::string config;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {record_head + "  content = \"192.0.2.1\"\n}\n", ""},
      {record_head + "  content = \"192.0.2.1\"\n  ttl = 60\n  url_append = true\n}\n", ""},
      {record_head + "}\n", "zarvo_nameserver_record.r.content: required but missing"},
      {record_head + "  content = \"x\"\n  weight = 5\n}\n", "r.weight: unknown attribute"},
      {record_head + "  content = \"x\"\n  ttl = \"an hour\"\n}\n", "r.ttl: value does not"},
      {record_head + "  content = \"x\"\n  url_append = \"yes\"\n}\n", "r.url_append: value"},
      {record_head + "  content = [\"x\"]\n}\n", "r.content: value does not"},
      {record_head + "  content = \"x\"\n  content = \"y\"\n}\n", "set more than once"},
      {"resource \"zarvo_dnssec_key\" \"k\" {\n  domain = \"example.com\"\n"
       "  public_key = \"AwEA\"\n  algorithm = 8\n  digest = \"ab\"\n}\n",
       "k.digest: is read-only"},
      // References stand for values of any type.
      {"resource \"zarvo_dnssec_key\" \"k\" {\n  domain = zarvo_domain.d.name\n"
       "  public_key = var.key\n  algorithm = local.algorithm\n}\n",
       ""},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n"
       "  nameservers = [\"ns1\", 2]\n  contacts {\n    registrant = 1\n    admin = 1\n"
       "    tech = 1\n    billing = 1\n  }\n}\n",
       "d.nameservers: value does not"},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n"
       "  extra_data = { x-cc = \"DE\", \"y\" = 1 }\n  contacts {\n    registrant = 1\n"
       "    admin = 1\n    tech = 1\n  }\n}\n",
       "d.contacts.billing: required but missing"},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n"
       "  contacts = { registrant = 1 }\n}\n",
       "d.contacts: is a block, not an attribute"},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n}\n",
       "d.contacts: required but missing"},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n"
       "  contacts {\n    registrant = 1\n    admin = 1\n    tech = 1\n    billing = 1\n  }\n"
       "  contacts {\n    registrant = 2\n    admin = 2\n    tech = 2\n    billing = 2\n  }\n}\n",
       "d.contacts: more blocks than allowed"},
      {"resource \"zarvo_domain\" \"d\" {\n  name = \"example.com\"\n  period = \"1Y\"\n"
       "  transfer_lock {\n  }\n}\n",
       "d.transfer_lock: is an attribute, not a block"},
      {"resource \"zarvo_record\" \"r\" {\n}\n", "zarvo_record.r: unknown resource type"},
      {"data \"zarvo_records\" \"r\" {\n}\n", "data.zarvo_records.r: unknown data source"},
      {"data \"zarvo_dnssec_keys\" \"k\" {\n  domain = \"example.com\"\n  keys = []\n}\n",
       "data.zarvo_dnssec_keys.k.keys: is read-only"},
      {"data \"zarvo_domain\" \"d\" {\n}\n", "data.zarvo_domain.d.name: required but missing"},
      // The password may come from the environment instead.
      {"provider \"zarvo\" {\n  username = \"u\"\n}\n", ""},
      {"provider \"zarvo\" {\n  max_retries = \"many\"\n}\n",
       "provider.zarvo.max_retries: value does not"},
      {"provider \"zarvo\" {\n  username = \"u\"\n  password = \"p\"\n  tan = 123456\n}\n",
       "provider.zarvo.tan: value does not"},
      {"resource \"zarvo_dnssec_key\" \"k\" {\n  domain = \"example.com\n}\n",
       "syntax: line 2: unterminated string"},
      {"resource \"zarvo_dnssec_key\" \"k\" {\n  domain = \"example.com\"\n", "syntax:"},
      {"resource \"zarvo_dnssec_key\" \"k\" {\n  domain = lower(\"EXAMPLE.COM\")\n}\n",
       "syntax: line 2: function calls are not supported"},
      // Provider functions: the name, the number of arguments and their types; a result
      // of the attribute's type.
      {"output \"o\" {\n  value = provider::zarvo::idna(\"b\u00fccher.example\")\n}\n", ""},
      {"output \"o\" {\n  value = provider::zarvo::key_tag(\n    257, # flags\n    8,\n"
       "    var.key\n  )\n}\n",
       ""},
      {"locals {\n  tags = [provider::zarvo::fqdn(\"www\", provider::zarvo::idna(\"x\"))]\n}\n",
       ""},
      {"output \"o\" {\n  value = provider::zarvo::punycode(\"x\")\n}\n",
       "output.o.value: provider::zarvo::punycode: unknown function"},
      {"output \"o\" {\n  value = provider::other::idna(\"x\")\n}\n",
       "provider::other::idna: unknown function"},
      {"output \"o\" {\n  value = provider::zarvo::idna()\n}\n",
       "provider::zarvo::idna: takes 1 arguments, not 0"},
      {"output \"o\" {\n  value = provider::zarvo::fqdn(\"www\", \"example.com\", \"x\")\n}\n",
       "provider::zarvo::fqdn: takes 2 arguments, not 3"},
      {"output \"o\" {\n  value = provider::zarvo::key_tag(\"257\", 8, var.key)\n}\n",
       "provider::zarvo::key_tag: argument flags does not have the parameter's type"},
      {"locals {\n  x = { a = [provider::zarvo::key_tag(257, provider::zarvo::idna(\"x\"), "
       "\"k\")] }\n}\n",
       "locals.x: provider::zarvo::key_tag: argument algorithm does not have"},
      {record_head + "  content = provider::zarvo::fqdn(\"www\", var.domain)\n"
                     "  ttl = provider::zarvo::key_tag(257, 8, var.key)\n}\n",
       ""},
      {record_head + "  content = \"x\"\n  ttl = provider::zarvo::idna(\"x\")\n}\n",
       "r.ttl: value does not have the attribute's type"},
      {record_head + "  content = provider::zarvo::idna(1)\n}\n",
       "r.content: provider::zarvo::idna: argument name does not have"},
      {"output \"o\" {\n  value = provider::zarvo::idna(\"x\"\n}\n",
       "syntax: line 3: expected ')'"},
  };
  for (const auto& c : cases) {
    auto errors = CheckConfig(c.config, *provider);
    if (c.error.empty()) {
      EXPECT_THAT(errors, IsEmpty()) << c.config;
    } else {
      EXPECT_THAT(errors, testing::Contains(HasSubstr(c.error))) << c.config;
    }
  }
}

}  // namespace

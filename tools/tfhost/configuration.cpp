/*
 * Loads Terraform JSON configuration files into one Configuration, then evaluates parts of it into
 * typed values. ParseFiles feeds each file through LoadFile, which fills one shared Configuration,
 * so duplicate checks span files. After every file is loaded, LinkReferences checks each template
 * reference and adds the resources a resource refers to as its dependencies. ApplyOrder sorts
 * resources by those dependencies. ResolveVariables picks a value for each declared variable, and
 * EvaluateBody and EvaluateExpression then use an Evaluator over a Scope to turn JSON bodies into
 * Values checked against a provider schema, marking which paths hold sensitive data.
 */
#include "tfhost/configuration.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "tfplugin/go_quote.h"

namespace tfhost {

using nlohmann::json;
using tfplugin::MakeUnexpected;
using tfplugin::Number;
using tfplugin::Type;
using tfplugin::Value;

namespace {

// ---- Names, references and templates ----------------------------------------------------

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// After the first character, digits and '-' are also allowed, so "my-var2" is an identifier but
// "2x" and "-x" are not.
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// An empty string fails, and so does one whose first character is not a letter or underscore;
// every character, the first included, must also pass IsIdentChar.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsIdentStart(s.front())) return false;
  return std::all_of(s.begin(), s.end(), IsIdentChar);
}

// Each character is cast to unsigned char before std::isspace, because passing a negative char
// value to it is undefined. The result is a view into the caller's buffer and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A traversal: an identifier, then ".name", "[0]" or ["key"] steps.
Result<std::pair<std::string, std::vector<Step>>> ParseTraversal(std::string_view expr) {
  // Every malformed form returns this same message, so the caller learns only that plain
  // references are understood, not which character failed.
  auto unsupported = [&] {
    return MakeUnexpected("unsupported expression " + tfplugin::GoQuote(expr) +
                          ": only references (var.NAME, TYPE.NAME.ATTRIBUTE) are understood");
  };
  // Reads the leading run of identifier characters as the head. A text that starts with '$', a
  // digit or a space gives a head that fails IsIdentifier.
  size_t i = 0;
  while (i < expr.size() && IsIdentChar(expr[i])) ++i;
  std::string head(expr.substr(0, i));
  if (!IsIdentifier(head)) return unsupported();
  std::vector<Step> steps;
  // Each remaining piece must be ".name" or "[...]"; anything else, such as a space or an
  // operator, ends the parse as unsupported. Example: aws_instance.web.tags["Name"] gives head
  // aws_instance and the steps web, tags and Name.
  while (i < expr.size()) {
    if (expr[i] == '.') {
      size_t start = ++i;
      while (i < expr.size() && IsIdentChar(expr[i])) ++i;
      std::string_view name = expr.substr(start, i - start);
      if (!IsIdentifier(name)) return unsupported();
      steps.push_back({std::string(name), std::nullopt});
    } else if (expr[i] == '[') {
      // The bracket content is everything up to the first ']' after the '['.
      size_t close = expr.find(']', i);
      if (close == std::string_view::npos) return unsupported();
      std::string_view inner = Trim(expr.substr(i + 1, close - i - 1));
      // A quoted key keeps the text between the quotes exactly as written. It has no index, so it
      // behaves like a ".name" step.
      if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
        steps.push_back({std::string(inner.substr(1, inner.size() - 2)), std::nullopt});
      } else {
        // std::from_chars must consume the whole trimmed text, and the result must not be
        // negative. "[0]" gives index 0. "[-1]" parses but is rejected. "[+1]" and "[1x]" fail the
        // full-consumption check.
        int64_t index = 0;
        auto [ptr, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), index);
        if (ec != std::errc() || ptr != inner.data() + inner.size() || index < 0) {
          return unsupported();
        }
        // The digits are kept as the key, so Reference::ToString can print the step back as "[0]"
        // and error messages can quote it.
        steps.push_back({std::string(inner), index});
      }
      i = close + 1;
    } else {
      return unsupported();
    }
  }
  return std::make_pair(std::move(head), std::move(steps));
}

// Turns a parsed traversal into a Reference. A head of "var" makes a variable reference named by
// the first step. Any other allowed head is a resource type, and the first step is the resource
// name.
Result<Reference> ParseReference(std::string_view expr) {
  auto traversal = ParseTraversal(expr);
  if (!traversal) return MakeUnexpected(traversal.error());
  auto& [head, steps] = *traversal;
  // These heads are namespaces that this code does not evaluate. They are rejected by name, so
  // they are never mistaken for a resource type.
  static const std::set<std::string> kUnsupportedHeads = {"local",     "data",  "module", "path",
                                                          "terraform", "count", "each",   "self"};
  if (kUnsupportedHeads.count(head)) {
    return MakeUnexpected("unsupported reference " + tfplugin::GoQuote(expr) + ": \"" + head +
                          "\" values are not available here");
  }
  // The first step must name something, so a bare "var" or "var[0]" is rejected. A quoted first
  // step has no index, so var["x"] is accepted as var.x.
  if (steps.empty() || steps.front().index) {
    return MakeUnexpected("invalid reference " + tfplugin::GoQuote(expr) +
                          ": a reference is var.NAME or TYPE.NAME.ATTRIBUTE");
  }
  Reference ref;
  if (head == "var") {
    ref.kind = Reference::Kind::Variable;
    ref.variable = steps.front().key;
  } else {
    ref.kind = Reference::Kind::Resource;
    ref.resource = {head, steps.front().key};
  }
  // Steps after the name become a path into the referenced value, which Evaluator::Resolve walks
  // one step at a time.
  ref.steps.assign(steps.begin() + 1, steps.end());
  return ref;
}

}  // namespace

// Splits at the first dot. "aws_instance.web" gives type aws_instance and name web. "a.b.c" leaves
// "b.c" as the name, which fails IsIdentifier because '.' is not an identifier character. Text
// without a dot gives nullopt.
std::optional<Address> ParseAddress(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view type = text.substr(0, dot), name = text.substr(dot + 1);
  if (!IsIdentifier(type) || !IsIdentifier(name)) return std::nullopt;
  return Address{std::string(type), std::string(name)};
}

// Index steps print in brackets with their original digits; key steps print after a dot. A quoted
// key such as ["Name"] therefore comes back as ".Name".
std::string Reference::ToString() const {
  std::string s = kind == Kind::Variable ? "var." + variable : resource.ToString();
  for (const auto& step : steps) s += step.index ? "[" + step.key + "]" : "." + step.key;
  return s;
}

// True only for a template that is exactly one interpolation with nothing around it, such as
// "${var.x}". "a${var.x}" and "${var.x} " do not count. The evaluator uses this to keep the
// referenced value's own type instead of building a string.
bool Template::IsSingleExpression() const {
  return parts.size() == 1 && parts[0].literal.empty() && parts[0].reference.has_value();
}

// Splits text into parts, each a literal prefix plus an optional reference. Example:
// "id-${var.n}-x" gives {"id-", var.n} and {"-x", none}.
Result<Template> ParseTemplate(std::string_view text) {
  Template t;
  std::string literal;
  size_t i = 0;
  while (i < text.size()) {
    // The escapes "$${" and "%%{" become literal "${" and "%{". They are tested before "%{" and
    // "${", so an escaped sequence is never read as a directive or an interpolation.
    if (text.substr(i, 3) == "$${" || text.substr(i, 3) == "%%{") {
      literal += text[i];
      literal += '{';
      i += 3;
    } else if (text.substr(i, 2) == "%{") {
      return MakeUnexpected("template directives (%{...}) are not supported: " +
                            tfplugin::GoQuote(text));
    } else if (text.substr(i, 2) == "${") {
      // The interpolation ends at the first '}', so its inside cannot contain braces. The trimmed
      // inside must be a single reference, so functions and operators fail in ParseReference.
      size_t end = text.find('}', i + 2);
      if (end == std::string_view::npos) {
        return MakeUnexpected("unterminated interpolation in " + tfplugin::GoQuote(text));
      }
      auto ref = ParseReference(Trim(text.substr(i + 2, end - i - 2)));
      if (!ref) return MakeUnexpected(ref.error());
      // The literal gathered so far goes before this reference in the same part. It is cleared
      // after the move so the next part starts from an empty string.
      t.parts.push_back({std::move(literal), std::move(*ref)});
      literal.clear();
      i = end + 1;
    } else {
      literal += text[i++];
    }
  }
  // Adds the trailing literal. An empty text still yields one empty literal part, so parts is
  // never empty; for example, "" gives {"", none}.
  if (!literal.empty() || t.parts.empty()) t.parts.push_back({std::move(literal), std::nullopt});
  return t;
}

namespace {

// ---- Types of variables -------------------------------------------------------------------

// "string", "list(string)", ...; none for "any".
Result<std::optional<Type>> ParseTypeExpr(std::string_view text, bool top) {
  // Returns a success holding no type only for "any" at the top level. "list(any)" is rejected
  // because the recursive call passes top as false.
  text = Trim(text);
  if (text == "string") return std::optional<Type>(Type::String());
  if (text == "number") return std::optional<Type>(Type::Number());
  if (text == "bool") return std::optional<Type>(Type::Bool());
  if (text == "any" && top) return std::optional<Type>();
  for (const char* kind : {"list", "set", "map"}) {
    std::string open = std::string(kind) + "(";
    // The prefix must match before text.back() is read, so the text cannot be empty at that point.
    // The inner text is parsed recursively, so "map(list(string))" becomes a map of lists of
    // strings.
    if (text.substr(0, open.size()) == open && text.back() == ')') {
      auto elem = ParseTypeExpr(text.substr(open.size(), text.size() - open.size() - 1), false);
      if (!elem) return elem;
      // Dereferencing twice is valid: with top false, the recursive call never returns an empty
      // optional as a success.
      const Type& e = **elem;
      if (open == "list(") return std::optional<Type>(Type::List(e));
      if (open == "set(") return std::optional<Type>(Type::Set(e));
      return std::optional<Type>(Type::Map(e));
    }
  }
  return MakeUnexpected("unsupported type constraint " + tfplugin::GoQuote(text) +
                        " (string, number, bool, list(T), set(T), map(T) and any are understood)");
}

Result<std::optional<Type>> ParseTypeConstraint(const json& j) {
  if (!j.is_string()) return MakeUnexpected(std::string("a type constraint must be a string"));
  std::string_view text = j.get_ref<const std::string&>();
  // Older configurations wrap the type in an interpolation.
  if (text.size() > 3 && text.substr(0, 2) == "${" && text.back() == '}') {
    // Strips the interpolation wrapper: "${list(string)}" becomes "list(string)". The size check
    // needs at least one character between "${" and "}".
    text = text.substr(2, text.size() - 3);
  }
  return ParseTypeExpr(text, true);
}

// ---- Loading ------------------------------------------------------------------------------

Result<json> ParseJson(const std::string& file, const std::string& text) {
  // nlohmann::json::parse throws on bad input. The exception is turned into an error that names
  // the file and keeps the parser's message.
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    return MakeUnexpected(file + ": invalid JSON: " + e.what());
  }
}

// Terraform's JSON syntax allows "//" keys for comments at any object level.
bool IsComment(const std::string& key) { return key == "//"; }

// A block body given as an object, or as a list holding one object.
Result<json> SingleBody(const json& j, const std::string& what) {
  // A list holding exactly one object is accepted as that object. An empty list, a list of two
  // objects, or a scalar is rejected.
  if (j.is_object()) return j;
  if (j.is_array() && j.size() == 1 && j[0].is_object()) return j[0];
  return MakeUnexpected(what + ": the body must be a JSON object");
}

// Every reference in a body (map keys are not evaluated, so they are not searched).
Result<void> CollectReferences(const json& j, std::vector<Reference>& out) {
  // Every string is parsed as a template. Directives, unterminated interpolations and unsupported
  // expressions are therefore reported while loading, before any evaluation. Numbers, bools and
  // null hold no references.
  if (j.is_string()) {
    auto t = ParseTemplate(j.get_ref<const std::string&>());
    if (!t) return MakeUnexpected(t.error());
    for (const auto& part : t->parts) {
      if (part.reference) out.push_back(*part.reference);
    }
  } else if (j.is_array()) {
    for (const auto& e : j) {
      if (auto r = CollectReferences(e, out); !r) return r;
    }
  } else if (j.is_object()) {
    // Only values are searched, and values under "//" keys are skipped along with the key.
    for (const auto& [key, value] : j.items()) {
      if (IsComment(key)) continue;
      if (auto r = CollectReferences(value, out); !r) return r;
    }
  }
  return {};
}

// Each entry must be a "TYPE.NAME" string. Any other JSON value is quoted in the error by its
// dump. Repeated entries collapse in the set, and an empty list is accepted.
Result<std::set<Address>> DependsOn(const json& j, const std::string& where) {
  std::set<Address> out;
  if (!j.is_array()) return MakeUnexpected(where + ": depends_on must be a list of addresses");
  for (const auto& e : j) {
    auto addr = e.is_string() ? ParseAddress(e.get_ref<const std::string&>()) : std::nullopt;
    if (!addr) return MakeUnexpected(where + ": depends_on holds " + e.dump() + ", not an address");
    out.insert(*addr);
  }
  return out;
}

// Variable names must be identifiers and unique across all files, because every file fills the
// same Configuration.
Result<void> LoadVariables(const json& block, const std::string& file, Configuration& config) {
  if (!block.is_object()) return MakeUnexpected(file + ": \"variable\" must be an object");
  for (const auto& [name, raw] : block.items()) {
    if (IsComment(name)) continue;
    std::string where = file + ": variable " + tfplugin::GoQuote(name);
    if (!IsIdentifier(name)) return MakeUnexpected(where + ": invalid name");
    if (config.variables.count(name)) return MakeUnexpected(where + ": declared twice");
    auto body = SingleBody(raw, where);
    if (!body) return MakeUnexpected(body.error());
    Variable v;
    v.name = name;
    for (const auto& [key, value] : body->items()) {
      if (IsComment(key)) continue;
      // A missing "type" leaves the variable without a constraint, which is the same result as
      // "any".
      if (key == "type") {
        auto type = ParseTypeConstraint(value);
        if (!type) return MakeUnexpected(where + ": " + type.error());
        v.type = *type;
      } else if (key == "default") {
        // The default is kept as raw JSON. ResolveVariables later evaluates it without a scope, so
        // any "${...}" in it stays literal text.
        v.default_value = value;
      } else if (key == "sensitive") {
        if (!value.is_boolean()) return MakeUnexpected(where + ": sensitive must be true or false");
        v.sensitive = value.get<bool>();
      } else if (key == "description") {
        // A non-string description is stored as its JSON text.
        v.description = value.is_string() ? value.get<std::string>() : value.dump();
      } else if (key != "nullable") {
        return MakeUnexpected(where + ": unsupported argument " + tfplugin::GoQuote(key));
      }
    }
    config.variables.emplace(name, std::move(v));
  }
  return {};
}

// At most one provider block may appear across all files: a second name, in the same file or a
// later one, is rejected.
Result<void> LoadProvider(const json& block, const std::string& file, Configuration& config) {
  if (!block.is_object()) return MakeUnexpected(file + ": \"provider\" must be an object");
  for (const auto& [name, raw] : block.items()) {
    if (IsComment(name)) continue;
    std::string where = file + ": provider " + tfplugin::GoQuote(name);
    if (!config.provider_name.empty()) {
      return MakeUnexpected(where + ": only one provider configuration is supported");
    }
    auto body = SingleBody(raw, where);
    if (!body) return MakeUnexpected(body.error());
    if (body->contains("alias")) return MakeUnexpected(where + ": aliases are not supported");
    config.provider_name = name;
    config.provider_body = *body;
    // Only the top-level "//" is removed here. Comment keys deeper in the body are skipped later,
    // where IsComment is checked during reference collection and evaluation.
    config.provider_body.erase("//");
  }
  return {};
}

// Resources are keyed by Address across all files. A duplicate error names the file that declared
// the first copy.
Result<void> LoadResources(const json& block, const std::string& file, Configuration& config) {
  if (!block.is_object()) return MakeUnexpected(file + ": \"resource\" must be an object");
  for (const auto& [type, named] : block.items()) {
    if (IsComment(type)) continue;
    if (!IsIdentifier(type) || !named.is_object()) {
      return MakeUnexpected(file + ": resource type " + tfplugin::GoQuote(type) +
                            " must name an object");
    }
    for (const auto& [name, raw] : named.items()) {
      if (IsComment(name)) continue;
      Address addr{type, name};
      std::string where = file + ": " + addr.ToString();
      if (!IsIdentifier(name)) return MakeUnexpected(where + ": invalid resource name");
      if (config.resources.count(addr)) {
        return MakeUnexpected(where + ": duplicate resource, declared in " +
                              config.resources.at(addr).file + " already");
      }
      auto body = SingleBody(raw, where);
      if (!body) return MakeUnexpected(body.error());
      // The body starts as an empty object and receives only the non-meta keys. The file name is
      // kept for later error messages.
      ResourceConfig rc{addr, json::object(), {}, file};
      for (const auto& [key, value] : body->items()) {
        // The "provider" meta-argument is dropped because the configuration holds only one
        // provider.
        if (IsComment(key) || key == "provider") continue;
        if (key == "depends_on") {
          auto deps = DependsOn(value, where);
          if (!deps) return MakeUnexpected(deps.error());
          // Explicit depends_on entries are merged into dependencies here. LinkReferences later
          // adds the resources the body refers to and checks that every dependency exists.
          rc.dependencies.insert(deps->begin(), deps->end());
        } else if (key == "count" || key == "for_each" || key == "lifecycle" ||
                   key == "provisioner" || key == "connection") {
          return MakeUnexpected(where + ": the meta-argument " + tfplugin::GoQuote(key) +
                                " is not supported");
        } else {
          // Other keys are copied as written. They are checked against the provider's schema only
          // when the body is evaluated.
          rc.body[key] = value;
        }
      }
      config.resources.emplace(addr, std::move(rc));
    }
  }
  return {};
}

Result<void> LoadOutputs(const json& block, const std::string& file, Configuration& config) {
  if (!block.is_object()) return MakeUnexpected(file + ": \"output\" must be an object");
  for (const auto& [name, raw] : block.items()) {
    if (IsComment(name)) continue;
    std::string where = file + ": output " + tfplugin::GoQuote(name);
    if (!IsIdentifier(name)) return MakeUnexpected(where + ": invalid name");
    if (config.outputs.count(name)) return MakeUnexpected(where + ": declared twice");
    auto body = SingleBody(raw, where);
    if (!body) return MakeUnexpected(body.error());
    // "value" is checked before the keys are walked, so an output with no value fails even if all
    // its other keys are valid.
    if (!body->contains("value"))
      return MakeUnexpected(where + ": the argument \"value\" is required");
    OutputConfig out;
    out.name = name;
    for (const auto& [key, value] : body->items()) {
      if (IsComment(key)) continue;
      if (key == "value") {
        out.value = value;
      } else if (key == "sensitive") {
        if (!value.is_boolean()) return MakeUnexpected(where + ": sensitive must be true or false");
        out.sensitive = value.get<bool>();
      } else if (key == "description") {
        out.description = value.is_string() ? value.get<std::string>() : value.dump();
      } else if (key == "depends_on") {
        auto deps = DependsOn(value, where);
        if (!deps) return MakeUnexpected(deps.error());
        out.dependencies = std::move(*deps);
      } else {
        return MakeUnexpected(where + ": unsupported argument " + tfplugin::GoQuote(key));
      }
    }
    config.outputs.emplace(name, std::move(out));
  }
  return {};
}

// The "terraform" block and "//" keys are skipped. Each other top-level key goes to its loader,
// and the first error stops the file.
Result<void> LoadFile(const std::string& file, const std::string& text, Configuration& config) {
  auto doc = ParseJson(file, text);
  if (!doc) return MakeUnexpected(doc.error());
  if (!doc->is_object()) return MakeUnexpected(file + ": the file must hold a JSON object");
  for (const auto& [key, value] : doc->items()) {
    Result<void> r;
    if (IsComment(key) || key == "terraform") continue;
    if (key == "variable") {
      r = LoadVariables(value, file, config);
    } else if (key == "provider") {
      r = LoadProvider(value, file, config);
    } else if (key == "resource") {
      r = LoadResources(value, file, config);
    } else if (key == "output") {
      r = LoadOutputs(value, file, config);
    } else {
      r = MakeUnexpected(file + ": unsupported top-level block " + tfplugin::GoQuote(key));
    }
    if (!r) return r;
  }
  return {};
}

// References must name declared variables and resources; resources' references become
// their dependencies.
Result<void> LinkReferences(Configuration& config) {
  // Collects the references in one body. Variable references must name declared variables.
  // Resource references must name declared resources and are added to deps.
  auto check = [&](const json& body, const std::string& where,
                   std::set<Address>& deps) -> Result<void> {
    std::vector<Reference> refs;
    if (auto r = CollectReferences(body, refs); !r) return MakeUnexpected(where + ": " + r.error());
    for (const auto& ref : refs) {
      if (ref.kind == Reference::Kind::Variable) {
        if (!config.variables.count(ref.variable)) {
          return MakeUnexpected(where + ": reference to undeclared input variable " +
                                tfplugin::GoQuote(ref.variable));
        }
        continue;
      }
      if (!config.resources.count(ref.resource)) {
        return MakeUnexpected(where + ": reference to undeclared resource " +
                              tfplugin::GoQuote(ref.resource.ToString()));
      }
      deps.insert(ref.resource);
    }
    return {};
  };
  for (auto& [addr, rc] : config.resources) {
    // After check, dependencies hold both depends_on entries and referenced resources. The loop
    // then verifies the depends_on entries, since referenced resources were already checked inside
    // check.
    if (auto r = check(rc.body, rc.file + ": " + addr.ToString(), rc.dependencies); !r) return r;
    for (const auto& dep : rc.dependencies) {
      if (!config.resources.count(dep)) {
        return MakeUnexpected(rc.file + ": " + addr.ToString() +
                              ": depends on undeclared resource " +
                              tfplugin::GoQuote(dep.ToString()));
      }
    }
  }
  // Only an output's value is searched. Resources referenced in it join the output's dependencies
  // alongside any depends_on entries.
  for (auto& [name, out] : config.outputs) {
    if (auto r = check(out.value, "output " + tfplugin::GoQuote(name), out.dependencies); !r)
      return r;
  }
  // The provider body goes through the same check, but its resource references are collected into
  // a throwaway set. Any entry there means the provider refers to a resource, which is rejected,
  // so the provider may refer only to variables.
  std::set<Address> none;
  if (auto r =
          check(config.provider_body, "provider " + tfplugin::GoQuote(config.provider_name), none);
      !r) {
    return r;
  }
  if (!none.empty()) {
    return MakeUnexpected("provider " + tfplugin::GoQuote(config.provider_name) +
                          ": the provider configuration cannot refer to resources");
  }
  return {};
}

}  // namespace

// Files are loaded in the given order into one Configuration. Linking runs only after all of them
// are loaded, so a reference may name something declared in a later file.
Result<Configuration> ParseFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  Configuration config;
  for (const auto& [name, text] : files) {
    if (auto r = LoadFile(name, text, config); !r) return MakeUnexpected(r.error());
  }
  if (auto r = LinkReferences(config); !r) return MakeUnexpected(r.error());
  return config;
}

Result<Configuration> LoadDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  // Only direct entries are listed; subdirectories are not walked. Requiring a name longer than 8
  // characters excludes a file named just ".tf.json".
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 8 && name.ends_with(".tf.json")) {
      paths.push_back(entry.path());
    }
  }
  // With an error_code, a failed directory_iterator acts as an end iterator, so the loop body does
  // not run and the error is checked afterwards.
  if (ec) return MakeUnexpected("reading " + dir.string() + ": " + ec.message());
  if (paths.empty()) return MakeUnexpected("no *.tf.json files in " + dir.string());
  // Sorting the paths fixes the loading order, and with it which copy of a duplicate counts as the
  // first one and which error is reported first.
  std::sort(paths.begin(), paths.end());
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return MakeUnexpected("reading " + p.string() + " failed");
    files.emplace_back(p.filename().string(), text.str());
  }
  return ParseFiles(files);
}

// ---- Order ----------------------------------------------------------------------------------

Result<std::vector<Address>> TopologicalOrder(const std::map<Address, std::set<Address>>& deps) {
  std::map<Address, size_t> waiting;
  std::map<Address, std::vector<Address>> dependents;
  for (const auto& [addr, on] : deps) {
    size_t n = 0;
    for (const auto& d : on) {
      // Dependencies outside the map are ignored, so the result orders only the given nodes.
      if (!deps.count(d)) continue;  // outside the set: nothing to wait for
      ++n;
      dependents[d].push_back(addr);
    }
    waiting[addr] = n;
  }
  std::set<Address> ready;
  for (const auto& [addr, n] : waiting) {
    if (n == 0) ready.insert(addr);
  }
  std::vector<Address> order;
  while (!ready.empty()) {
    Address next = *ready.begin();
    ready.erase(ready.begin());
    order.push_back(next);
    for (const auto& dependent : dependents[next]) {
      if (--waiting[dependent] == 0) ready.insert(dependent);
    }
  }
  // If every node was placed, the order is complete. Otherwise each remaining node still waits on
  // at least one other remaining node.
  if (order.size() == deps.size()) return order;

  // Walk dependencies among the unordered ones until a node repeats: that loop is a cycle.
  std::vector<Address> path;
  Address at;
  for (const auto& [addr, n] : waiting) {
    if (n > 0) {
      at = addr;
      break;
    }
  }
  // The walk always finds a next node: an unplaced node waits on some dependency that was never
  // placed, and that dependency's count is still above zero. With finitely many nodes, a node must
  // repeat.
  while (std::find(path.begin(), path.end(), at) == path.end()) {
    path.push_back(at);
    for (const auto& d : deps.at(at)) {
      if (deps.count(d) && waiting[d] > 0) {
        at = d;
        break;
      }
    }
  }
  std::string text;
  // The message starts at the repeated node, so it lists only the cycle itself and not the path
  // that led into it. Example: walking a, b, c and returning to b gives "Cycle: b, c".
  for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it) {
    text += (text.empty() ? "" : ", ") + it->ToString();
  }
  return MakeUnexpected("Cycle: " + text);
}

// Uses each resource's dependencies after linking, that is, depends_on entries plus referenced
// resources. Dependencies come before the resources that need them.
Result<std::vector<Address>> ApplyOrder(const Configuration& config) {
  std::map<Address, std::set<Address>> deps;
  for (const auto& [addr, rc] : config.resources) deps[addr] = rc.dependencies;
  return TopologicalOrder(deps);
}

// ---- Conversion -----------------------------------------------------------------------------

std::string TypeName(const Type& t) {
  // Collection types name their element type recursively: the kind name, then " of ", then the
  // element's name, for as many levels as there are.
  std::string name = Type::KindName(t.kind());
  return t.IsCollection() ? name + " of " + TypeName(t.Elem()) : name;
}

namespace {

// Checks only types, not values. Among primitives, strings convert to and from numbers and bools,
// but number and bool do not convert to each other. Lists and sets convert to one another when
// their elements do. Maps and objects go to a map when every element or attribute converts. An
// object target needs each source attribute to exist there and convert; a map source must convert
// to every target attribute.
bool Convertible(const Type& from, const Type& to) {
  if (from == to) return true;
  if (from.IsPrimitive() && to.IsPrimitive()) {
    // Numbers and bools only convert through strings.
    return from.kind() == Type::Kind::String || to.kind() == Type::Kind::String;
  }
  bool from_seq = from.kind() == Type::Kind::List || from.kind() == Type::Kind::Set;
  bool to_seq = to.kind() == Type::Kind::List || to.kind() == Type::Kind::Set;
  if (from_seq && to_seq) return Convertible(from.Elem(), to.Elem());
  bool from_rec = from.kind() == Type::Kind::Map || from.kind() == Type::Kind::Object;
  if (!from_rec) return false;
  if (to.kind() == Type::Kind::Map) {
    if (from.kind() == Type::Kind::Map) return Convertible(from.Elem(), to.Elem());
    for (const auto& [n, t] : from.Attrs()) {
      if (!Convertible(t, to.Elem())) return false;
    }
    return true;
  }
  if (to.kind() == Type::Kind::Object) {
    if (from.kind() == Type::Kind::Map) {
      for (const auto& [n, t] : to.Attrs()) {
        if (!Convertible(from.Elem(), t)) return false;
      }
      return true;
    }
    for (const auto& [n, t] : from.Attrs()) {
      auto it = to.Attrs().find(n);
      if (it == to.Attrs().end() || !Convertible(t, it->second)) return false;
    }
    return true;
  }
  return false;
}

// Called only from Convert, after Convertible has passed and the value is known and not null.
// Example: the number 3 becomes "3", the string "12" becomes 12, and only the exact strings "true"
// and "false" become bools, so "True" or "1" is an error.
Result<Value> ConvertPrimitive(const Value& v, const Type& want) {
  const Type& from = v.type();
  if (want.kind() == Type::Kind::String) {
    if (from.kind() == Type::Kind::Number) return Value::String(v.AsNumber().ToString());
    return Value::String(v.AsBool() ? "true" : "false");
  }
  const std::string& s = v.AsString();
  if (want.kind() == Type::Kind::Number) {
    auto n = Number::Parse(s);
    if (!n) return MakeUnexpected("a number is required, got the string " + tfplugin::GoQuote(s));
    return Value::Num(*n);
  }
  if (s == "true" || s == "false") return Value::Bool(s == "true");
  return MakeUnexpected("a bool is required, got the string " + tfplugin::GoQuote(s));
}

}  // namespace

// Equal types return the value unchanged. Null and unknown values keep their state under the
// wanted type. Collections are converted element by element, and failures under maps and objects
// are prefixed with the element's key.
Result<Value> Convert(const Value& v, const Type& want) {
  if (v.type() == want) return v;
  if (!Convertible(v.type(), want)) {
    return MakeUnexpected("a " + TypeName(want) + " is required, got a " + TypeName(v.type()));
  }
  if (v.IsNull()) return Value::Null(want);
  if (!v.IsKnown()) return Value::Unknown(want);
  if (want.IsPrimitive()) return ConvertPrimitive(v, want);
  if (want.kind() == Type::Kind::List || want.kind() == Type::Kind::Set) {
    Value::List elems;
    for (const auto& e : v.Elements()) {
      auto c = Convert(e, want.Elem());
      if (!c) return c;
      elems.push_back(std::move(*c));
    }
    return want.kind() == Type::Kind::List ? Value::ListOf(want.Elem(), std::move(elems))
                                           : Value::SetOf(want.Elem(), std::move(elems));
  }
  Value::Map entries;
  for (const auto& [k, e] : v.Entries()) {
    bool to_map = want.kind() == Type::Kind::Map;
    // Map keys are known only from the value, so a key missing from the target object's attributes
    // is caught here rather than in Convertible.
    if (!to_map && !want.Attrs().count(k))
      return MakeUnexpected("unexpected attribute " + tfplugin::GoQuote(k));
    auto c = Convert(e, to_map ? want.Elem() : want.Attrs().at(k));
    if (!c) return MakeUnexpected("element " + tfplugin::GoQuote(k) + ": " + c.error());
    entries.emplace(k, std::move(*c));
  }
  if (want.kind() == Type::Kind::Map) return Value::MapOf(want.Elem(), std::move(entries));
  return Value::ObjectOf(want, std::move(entries));
}

namespace {

// ---- Evaluation -----------------------------------------------------------------------------

std::string JoinPath(const std::string& path, const std::string& name) {
  // Joins attribute paths with dots: "" and "tags" give "tags"; "tags" and "Name" give
  // "tags.Name".
  return path.empty() ? name : path + "." + name;
}

// Unsigned values above the int64 maximum become floats. Other integers stay exact, and everything
// else is a float. Example: 42 becomes Int 42, 1.5 a float, and 18446744073709551615 a float.
Value NumberFromJson(const json& j) {
  if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
    return Value::Num(Number::Float(j.get<double>()));
  }
  if (j.is_number_integer()) return Value::Int(j.get<int64_t>());
  return Value::Num(Number::Float(j.get<double>()));
}

// Turns JSON into Marked values, each a Value plus a flag saying whether sensitive data went into
// it. When scope_ is null, strings are not parsed as templates, so "${...}" stays literal text.
class Evaluator {
 public:
  // Without a scope only literals are allowed: variable defaults are never templates.
  explicit Evaluator(const Scope* scope) : scope_(scope) {}

  // `want` absent: the value takes the type the JSON or the reference gives it.
  Result<Marked> Expr(const json& j, const std::optional<Type>& want) {
    // JSON null becomes a null of the wanted type, or a null string when no type is wanted. It is
    // never sensitive.
    if (j.is_null()) return Marked{Value::Null(want.value_or(Type::String())), false};
    if (j.is_string()) return String(j.get_ref<const std::string&>(), want);
    if (j.is_boolean()) return Fit(Marked{Value::Bool(j.get<bool>()), false}, want);
    if (j.is_number()) return Fit(Marked{NumberFromJson(j), false}, want);
    if (j.is_array()) return Array(j, want);
    return Object(j, want);
  }

  // Evaluates a top-level block from an empty path. Attributes whose values drew on sensitive data
  // are recorded by dotted path in sensitive_paths.
  Result<EvaluatedBody> Body(const json& body, const WireBlock& schema) {
    EvaluatedBody out;
    auto v = Block(body, schema, "", out.sensitive_paths);
    if (!v) return MakeUnexpected(v.error());
    out.value = std::move(*v);
    return out;
  }

 private:
  // Without a wanted type the value is returned as is. Otherwise it goes through Convert, and the
  // sensitive flag is carried over unchanged.
  static Result<Marked> Fit(Marked m, const std::optional<Type>& want) {
    if (!want) return m;
    auto c = Convert(m.value, *want);
    if (!c) return MakeUnexpected(c.error());
    m.value = std::move(*c);
    return m;
  }

  // A lone "${...}" keeps the referenced value's type, so "${var.tags}" can yield a map. A
  // template mixing text and references always builds a string.
  Result<Marked> String(const std::string& text, const std::optional<Type>& want) {
    if (!scope_) return Fit(Marked{Value::String(text), false}, want);
    auto t = ParseTemplate(text);
    if (!t) return MakeUnexpected(t.error());
    if (t->IsSingleExpression()) {
      auto r = Resolve(*t->parts[0].reference);
      if (!r) return r;
      auto fitted = Fit(std::move(*r), want);
      if (!fitted) {
        return MakeUnexpected(t->parts[0].reference->ToString() + ": " + fitted.error());
      }
      return fitted;
    }
    // Each referenced piece must be a primitive that is not null. An unknown piece makes the whole
    // string unknown, but later pieces are still resolved, so their errors and sensitivity still
    // count. Example: "a-${var.n}" with n = 3 gives "a-3".
    std::string s;
    bool known = true, sensitive = false;
    for (const auto& part : t->parts) {
      s += part.literal;
      if (!part.reference) continue;
      auto r = Resolve(*part.reference);
      if (!r) return r;
      sensitive = sensitive || r->sensitive;
      const Value& v = r->value;
      std::string what = part.reference->ToString();
      if (!v.type().IsPrimitive()) {
        return MakeUnexpected(what + ": a " + TypeName(v.type()) + " cannot be part of a string");
      }
      if (!v.IsKnown()) {
        known = false;
        continue;
      }
      if (v.IsNull()) return MakeUnexpected(what + ": a null value cannot be part of a string");
      auto str = Convert(v, Type::String());
      if (!str) return MakeUnexpected(what + ": " + str.error());
      s += str->AsString();
    }
    Value v = known ? Value::String(std::move(s)) : Value::Unknown(Type::String());
    return Fit(Marked{std::move(v), sensitive}, want);
  }

  // The wanted type must be a list or a set. Each element is evaluated against its element type,
  // so with list(string) the JSON [1] becomes ["1"].
  Result<Marked> Array(const json& j, const std::optional<Type>& want) {
    if (want && want->kind() != Type::Kind::List && want->kind() != Type::Kind::Set) {
      return MakeUnexpected("a " + TypeName(*want) + " is required, got a list");
    }
    std::optional<Type> elem_want = want ? std::optional<Type>(want->Elem()) : std::nullopt;
    Value::List elems;
    bool sensitive = false;
    for (size_t i = 0; i < j.size(); ++i) {
      auto e = Expr(j[i], elem_want);
      if (!e) return MakeUnexpected("element " + std::to_string(i) + ": " + e.error());
      sensitive = sensitive || e->sensitive;
      elems.push_back(std::move(e->value));
    }
    // Without a wanted type, the first element's type rules and an empty array becomes a list of
    // strings. Example: ["a", 1] with no wanted type fails because string and number differ.
    Type elem = elem_want.value_or(elems.empty() ? Type::String() : elems.front().type());
    for (const auto& e : elems) {
      if (e.type() != elem) {
        return MakeUnexpected("list elements must all have one type, got " + TypeName(elem) +
                              " and " + TypeName(e.type()));
      }
    }
    if (want && want->kind() == Type::Kind::Set) {
      return Marked{Value::SetOf(elem, std::move(elems)), sensitive};
    }
    return Marked{Value::ListOf(elem, std::move(elems)), sensitive};
  }

  // A map target converts every value to its element type. An object target rejects keys it does
  // not declare. With no target, the object's type is built from the values' own types. Declared
  // attributes that are absent from the JSON are not filled in here.
  Result<Marked> Object(const json& j, const std::optional<Type>& want) {
    if (want && want->kind() != Type::Kind::Map && want->kind() != Type::Kind::Object) {
      return MakeUnexpected("a " + TypeName(*want) + " is required, got an object");
    }
    Value::Map entries;
    std::map<std::string, Type> types;
    bool sensitive = false;
    for (const auto& [key, value] : j.items()) {
      if (IsComment(key)) continue;
      std::optional<Type> t;
      if (want && want->kind() == Type::Kind::Map) t = want->Elem();
      if (want && want->kind() == Type::Kind::Object) {
        auto it = want->Attrs().find(key);
        if (it == want->Attrs().end())
          return MakeUnexpected("unexpected attribute " + tfplugin::GoQuote(key));
        t = it->second;
      }
      auto e = Expr(value, t);
      if (!e) return MakeUnexpected(tfplugin::GoQuote(key) + ": " + e.error());
      sensitive = sensitive || e->sensitive;
      types.emplace(key, e->value.type());
      entries.emplace(key, std::move(e->value));
    }
    if (want && want->kind() == Type::Kind::Map) {
      return Marked{Value::MapOf(want->Elem(), std::move(entries)), sensitive};
    }
    Type t = want ? *want : Type::Object(std::move(types));
    return Marked{Value::ObjectOf(t, std::move(entries)), sensitive};
  }

  // A variable reference takes the resolved Marked value, including its sensitive flag. A resource
  // reference takes the object's value and its sensitive paths. A reference to a whole resource is
  // sensitive if any path in it is.
  Result<Marked> Resolve(const Reference& ref) {
    Marked m;
    std::set<std::string> sensitive_paths;
    if (ref.kind == Reference::Kind::Variable) {
      auto undeclared = MakeUnexpected("reference to undeclared input variable " +
                                       tfplugin::GoQuote(ref.variable));
      // A scope without a variables map treats every variable as undeclared.
      if (!scope_->variables) return undeclared;
      auto it = scope_->variables->find(ref.variable);
      if (it == scope_->variables->end()) return undeclared;
      m = it->second;
    } else {
      // An empty resource callback, or one that returns null, makes the reference undeclared.
      const ResourceObject* obj = scope_->resource ? scope_->resource(ref.resource) : nullptr;
      if (!obj) {
        return MakeUnexpected("reference to undeclared resource " +
                              tfplugin::GoQuote(ref.resource.ToString()));
      }
      m.value = obj->value;
      sensitive_paths = obj->sensitive_paths;
      m.sensitive = ref.steps.empty() && !sensitive_paths.empty();
    }
    std::string path;
    for (const auto& step : ref.steps) {
      // Only key steps extend the path, so an index step keeps its parent's path: for
      // tags.list[0].a the paths checked are "tags", "tags.list", "tags.list" and "tags.list.a".
      // Once set, the sensitive flag stays set.
      if (!step.index) path = JoinPath(path, step.key);
      m.sensitive = m.sensitive || sensitive_paths.count(path) > 0;
      auto next = Traverse(m.value, step);
      if (!next) return MakeUnexpected(ref.ToString() + ": " + next.error());
      m.value = std::move(*next);
    }
    return m;
  }

  // Takes one step into a value. Null values cannot be stepped into. Objects need a key step. Maps
  // look up the step's key text, even for an index step. Lists need an in-range index. An unknown
  // map or list yields an unknown element. Sets and primitives cannot be stepped into.
  static Result<Value> Traverse(const Value& v, const Step& step) {
    const Type& t = v.type();
    if (v.IsNull())
      return MakeUnexpected("attempt to get " + tfplugin::GoQuote(step.key) + " from a null value");
    switch (t.kind()) {
      case Type::Kind::Object: {
        auto a = step.index ? std::nullopt : v.Attr(step.key);
        if (!a)
          return MakeUnexpected("this object has no attribute " + tfplugin::GoQuote(step.key));
        return *a;
      }
      case Type::Kind::Map: {
        if (!v.IsKnown()) return Value::Unknown(t.Elem());
        auto it = v.Entries().find(step.key);
        if (it == v.Entries().end())
          return MakeUnexpected("the map has no element " + tfplugin::GoQuote(step.key));
        return it->second;
      }
      case Type::Kind::List: {
        if (!step.index) return MakeUnexpected("a list element needs a number index");
        if (!v.IsKnown()) return Value::Unknown(t.Elem());
        if (size_t(*step.index) >= v.Elements().size()) {
          return MakeUnexpected("index " + step.key + " is out of range");
        }
        return v.Elements()[*step.index];
      }
      case Type::Kind::Set:
        return MakeUnexpected(std::string("elements of a set cannot be indexed"));
      default:
        return MakeUnexpected("a " + TypeName(t) + " has no attribute " +
                              tfplugin::GoQuote(step.key));
    }
  }

  // First rejects keys that are neither schema attributes nor blocks. Then every schema attribute
  // and block gets an entry, so the resulting object always has the full schema shape.
  Result<Value> Block(const json& body, const WireBlock& schema, const std::string& path,
                      std::set<std::string>& marks) {
    std::string where = path.empty() ? "" : path + ": ";
    if (!body.is_object()) return MakeUnexpected(where + "a block body must be a JSON object");
    for (const auto& [key, value] : body.items()) {
      if (IsComment(key) || schema.attributes.count(key) || schema.blocks.count(key)) continue;
      return MakeUnexpected("unsupported argument " + tfplugin::GoQuote(JoinPath(path, key)) +
                            ": no such argument or block is expected here");
    }
    Value::Map attrs;
    for (const auto& [name, a] : schema.attributes) {
      std::string at = JoinPath(path, name);
      // A JSON null counts as not set, so it leaves a null for optional attributes and fails for
      // required ones.
      bool set = body.contains(name) && !body.at(name).is_null();
      // Attributes that are neither optional nor required are set only by the provider, so a
      // configured value for one is rejected.
      if (set && !a.optional && !a.required) {
        return MakeUnexpected("value for unconfigurable attribute " + tfplugin::GoQuote(at) +
                              ": its value is decided by the provider");
      }
      if (!set) {
        if (a.required) return MakeUnexpected("missing required argument " + tfplugin::GoQuote(at));
        attrs.emplace(name, Value::Null(a.type));
        continue;
      }
      auto m = Expr(body.at(name), a.type);
      if (!m) return MakeUnexpected(tfplugin::GoQuote(at) + ": " + m.error());
      // A required attribute that evaluates to null, for example through a reference to a null
      // variable, counts as missing.
      if (a.required && m->value.IsNull()) {
        return MakeUnexpected("missing required argument " + tfplugin::GoQuote(at) +
                              ": the value is null");
      }
      if (m->sensitive) marks.insert(at);
      attrs.emplace(name, std::move(m->value));
    }
    // The object type from the schema supplies each nested block's type. Looking it up with
    // at(name) relies on that type having an attribute for every block.
    Type object_type = schema.ObjectType();
    for (const auto& [name, nested] : schema.blocks) {
      auto v = NestedBlock(body.contains(name) ? &body.at(name) : nullptr, name, nested,
                           object_type.Attrs().at(name), JoinPath(path, name), marks);
      if (!v) return v;
      attrs.emplace(name, std::move(*v));
    }
    return Value::ObjectOf(object_type, std::move(attrs));
  }

  // MAP nesting takes an object of bodies keyed by label, and an absent or null value gives an
  // empty map; no item limits are checked for it. The other modes accept one object or a list of
  // objects, checked against min_items and against max_items when that is above zero.
  Result<Value> NestedBlock(const json* given, const std::string& name, const WireNested& nested,
                            const Type& type, const std::string& path,
                            std::set<std::string>& marks) {
    using Nesting = tfplugin5::Schema::NestedBlock;
    if (nested.nesting == Nesting::MAP) {
      Value::Map entries;
      if (given && !given->is_null()) {
        if (!given->is_object())
          return MakeUnexpected(tfplugin::GoQuote(path) + ": blocks by label expected");
        for (const auto& [label, body] : given->items()) {
          auto v = Block(body, *nested.block, path, marks);
          if (!v) return v;
          entries.emplace(label, std::move(*v));
        }
      }
      return Value::MapOf(type.Elem(), std::move(entries));
    }
    // One block is a JSON object, several a list of objects.
    std::vector<const json*> bodies;
    if (given && given->is_array()) {
      for (const auto& b : *given) bodies.push_back(&b);
    } else if (given && !given->is_null()) {
      bodies.push_back(given);
    }
    // Example: with min_items 1 and the block left out, bodies is empty and the error asks for at
    // least 1.
    if (int64_t(bodies.size()) < nested.min_items) {
      return MakeUnexpected("insufficient " + name + " blocks: at least " +
                            std::to_string(nested.min_items) + " required at " +
                            tfplugin::GoQuote(path));
    }
    if (nested.max_items > 0 && int64_t(bodies.size()) > nested.max_items) {
      return MakeUnexpected("too many " + name + " blocks: at most " +
                            std::to_string(nested.max_items) + " allowed at " +
                            tfplugin::GoQuote(path));
    }
    // The remaining nesting modes hold a single block: more than one body is an error, and none
    // gives a null of the block's type.
    if (nested.nesting != Nesting::LIST && nested.nesting != Nesting::SET) {
      if (bodies.size() > 1)
        return MakeUnexpected("too many " + name + " blocks at " + tfplugin::GoQuote(path));
      if (bodies.empty()) return Value::Null(type);
      return Block(*bodies[0], *nested.block, path, marks);
    }
    Value::List elems;
    // Every element is evaluated under the same path, so sensitive marks do not tell the elements
    // of a list or set apart.
    for (const json* b : bodies) {
      auto v = Block(*b, *nested.block, path, marks);
      if (!v) return v;
      elems.push_back(std::move(*v));
    }
    if (nested.nesting == Nesting::LIST) return Value::ListOf(type.Elem(), std::move(elems));
    return Value::SetOf(type.Elem(), std::move(elems));
  }

  const Scope* scope_;
};

// Untyped and primitive variables take the text as a string and then convert it: "5" becomes 5 for
// a number variable and stays "5" when untyped. Collection types need JSON text, such as ["a","b"]
// for list(string). Strings inside that JSON are not parsed as templates because there is no
// scope.
Result<Marked> VariableFromText(const Variable& var, const std::string& text) {
  if (!var.type || var.type->IsPrimitive()) {
    Marked m{Value::String(text), var.sensitive};
    if (!var.type) return m;
    auto c = Convert(m.value, *var.type);
    if (!c) return MakeUnexpected(c.error());
    m.value = std::move(*c);
    return m;
  }
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error&) {
    return MakeUnexpected("a " + TypeName(*var.type) + " is required, written as JSON");
  }
  auto m = Evaluator(nullptr).Expr(j, var.type);
  if (m) m->sensitive = var.sensitive;
  return m;
}

}  // namespace

// Unset names give nullopt. A variable set to the empty string gives "", which still counts as a
// value.
EnvLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// Every assigned name must be declared, and a later assignment of the same name replaces an
// earlier one. For each variable, the order of choice is the assigned value, then TF_VAR_ followed
// by its name, then its default; with none of these it is an error. The result holds every
// declared variable.
Result<VariableValues> ResolveVariables(
    const Configuration& config, const std::vector<std::pair<std::string, std::string>>& assigned,
    const EnvLookup& env) {
  std::map<std::string, std::string> given;
  for (const auto& [name, value] : assigned) {
    if (!config.variables.count(name)) {
      return MakeUnexpected("value for undeclared variable " + tfplugin::GoQuote(name) +
                            ": the configuration declares no variable of that name");
    }
    given[name] = value;
  }
  VariableValues out;
  for (const auto& [name, var] : config.variables) {
    // Starts as an error only because the Result needs a value. Every branch below assigns it or
    // returns.
    Result<Marked> m = MakeUnexpected(std::string());
    if (auto it = given.find(name); it != given.end()) {
      m = VariableFromText(var, it->second);
    } else if (auto from_env = env ? env("TF_VAR_" + name) : std::nullopt) {
      m = VariableFromText(var, *from_env);
    } else if (var.default_value) {
      // The default is evaluated without a scope, so templates in it stay literal. It is converted
      // to the declared type, and its sensitivity comes from the declaration.
      m = Evaluator(nullptr).Expr(*var.default_value, var.type);
      if (m) m->sensitive = var.sensitive;
    } else {
      return MakeUnexpected("no value for required variable " + tfplugin::GoQuote(name) +
                            ": set it with -var " + name + "=VALUE or TF_VAR_" + name);
    }
    if (!m)
      return MakeUnexpected("invalid value for variable " + tfplugin::GoQuote(name) + ": " +
                            m.error());
    out.emplace(name, std::move(*m));
  }
  return out;
}

// The Evaluator lives only for this call and keeps a pointer to scope, so the scope needs to last
// only until the call returns.
Result<EvaluatedBody> EvaluateBody(const json& body, const WireBlock& schema, const Scope& scope) {
  return Evaluator(&scope).Body(body, schema);
}

// No wanted type is given, so the result keeps the type that the JSON or the referenced value
// gives it.
Result<Marked> EvaluateExpression(const json& expr, const Scope& scope) {
  return Evaluator(&scope).Expr(expr, std::nullopt);
}

}  // namespace tfhost

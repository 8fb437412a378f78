#include "docgen/render.h"

#include <sstream>

namespace docgen {

namespace {

using tfplugin::Block;
using tfplugin::Schema;
using tfplugin::Value;
using tfplugin::ValueType;

constexpr const char* kProviderName = "zarvo";
constexpr const char* kTypePrefix = "zarvo_";

std::string TypeName(ValueType t) {
  switch (t) {
    case ValueType::String:
      return "String";
    case ValueType::Int:
    case ValueType::Float:
      return "Number";
    case ValueType::Bool:
      return "Boolean";
    case ValueType::List:
      return "List";
    case ValueType::Set:
      return "Set";
    case ValueType::Map:
      return "Map";
  }
  return "String";
}

std::string AttributeType(const Schema& s) {
  if (s.IsBlock()) {
    std::string t = "Block " + TypeName(s.type);
    if (s.min_items > 0) t += ", Min: " + std::to_string(s.min_items);
    if (s.max_items > 0) t += ", Max: " + std::to_string(s.max_items);
    return t;
  }
  if (s.type == ValueType::List || s.type == ValueType::Set || s.type == ValueType::Map) {
    return TypeName(s.type) + " of " + TypeName(s.elem_type);
  }
  return TypeName(s.type);
}

// A default as it would be written in a configuration.
std::string Literal(const Value& v) {
  if (v.IsNull()) return "null";
  switch (v.type().kind()) {
    case tfplugin::Type::Kind::String:
      return "\"" + v.AsString() + "\"";
    case tfplugin::Type::Kind::Number:
      return v.AsNumber().ToString();
    case tfplugin::Type::Kind::Bool:
      return v.AsBool() ? "true" : "false";
    case tfplugin::Type::Kind::List:
    case tfplugin::Type::Kind::Set: {
      std::string out = "[";
      for (size_t i = 0; i < v.Elements().size(); ++i) {
        out += (i ? ", " : "") + Literal(v.Elements()[i]);
      }
      return out + "]";
    }
    case tfplugin::Type::Kind::Map:
    case tfplugin::Type::Kind::Object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, e] : v.Entries()) {
        out += (first ? " " : ", ") + k + " = " + Literal(e);
        first = false;
      }
      return out + (first ? "}" : " }");
    }
  }
  return v.DebugString();
}

std::string WithFullStop(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

enum class Presence { Required, Optional, ReadOnly };

Presence PresenceOf(const Schema& s) {
  if (s.required) return Presence::Required;
  if (s.optional || s.default_value) return Presence::Optional;
  return Presence::ReadOnly;
}

std::string AttributeLine(const std::string& name, const Schema& s, const std::string& anchor) {
  std::string line = "- `" + name + "` (" + AttributeType(s);
  if (s.sensitive) line += ", Sensitive";
  line += ")";
  if (!s.description.empty()) line += " " + WithFullStop(s.description);
  if (s.default_value) line += " Defaults to `" + Literal(*s.default_value) + "`.";
  if (s.force_new) line += " Changing this forces a new resource to be created.";
  if (s.IsBlock()) line += " (see [below for nested schema](#" + anchor + "))";
  return line + "\n";
}

std::string NestedAnchor(const std::string& path) {
  std::string a = "nestedblock--";
  for (char c : path) a += c == '.' ? '-' : c;
  return a;
}

// The attribute lists of one block, Required, Optional and Read-Only in turn, followed by
// one section per nested block. `path` names the block within the resource ("" at top).
void RenderBlock(std::ostringstream& out, const Block& block, const std::string& path,
                 bool implicit_id) {
  const std::pair<Presence, const char*> groups[] = {{Presence::Required, "Required"},
                                                     {Presence::Optional, "Optional"},
                                                     {Presence::ReadOnly, "Read-Only"}};
  std::vector<std::pair<std::string, const Schema*>> nested;
  for (const auto& [presence, title] : groups) {
    std::string lines;
    for (const auto& [name, s] : block.attributes) {
      if (PresenceOf(s) != presence) continue;
      std::string full = path.empty() ? name : path + "." + name;
      lines += AttributeLine(name, s, NestedAnchor(full));
      if (s.IsBlock()) nested.emplace_back(full, &s);
    }
    if (presence == Presence::ReadOnly && implicit_id && !block.Find("id")) {
      lines += "- `id` (String) The ID of this resource.\n";
    }
    if (lines.empty()) continue;
    // Nested blocks sit under their own heading, so their groups are plain labels.
    if (path.empty()) {
      out << "\n### " << title << "\n\n" << lines;
    } else {
      out << "\n" << title << ":\n\n" << lines;
    }
  }
  for (const auto& [full, s] : nested) {
    out << "\n<a id=\"" << NestedAnchor(full) << "\"></a>\n### Nested Schema for `" << full
        << "`\n";
    RenderBlock(out, *s->elem_block, full, false);
  }
}

std::string FrontMatter(const std::string& title, const std::string& description) {
  return "---\npage_title: \"" + title + "\"\nsubcategory: \"\"\ndescription: |-\n  " +
         description + "\n---\n";
}

std::string CodeBlock(const std::string& lang, std::string body) {
  if (!body.empty() && body.back() != '\n') body += '\n';
  return "```" + lang + "\n" + body + "```\n";
}

std::string ProviderPage(const tfplugin::Provider& provider,
                         const std::function<std::string(const std::string&)>& read_file) {
  const std::string description =
      "The zarvo provider manages domains, contacts, DNS records and DNSSEC keys at the Zarvo "
      "domain registrar through its JSON-RPC API.";
  std::ostringstream out;
  out << FrontMatter(std::string(kProviderName) + " Provider", description) << "\n# "
      << kProviderName << " Provider\n\n"
      << description << "\n";
  std::string example = read_file("examples/provider/provider.tf");
  if (!example.empty()) out << "\n## Example Usage\n\n" << CodeBlock("terraform", example);
  out << "\n## Schema\n";
  RenderBlock(out, provider.schema, "", false);
  out << "\n## Session cookie file\n\n"
         "The provider keeps its API session in a cookie file, so that one login serves "
         "several runs and several provider processes at once. The file is "
         "`~/.zarvo-cookies.json` unless the environment variable `ZARVO_COOKIE_FILE` names "
         "another path.\n";
  return out.str();
}

std::string ResourcePage(const std::string& type, const tfplugin::Resource& resource,
                         const ResourceNotes& notes,
                         const std::function<std::string(const std::string&)>& read_file) {
  std::ostringstream out;
  out << FrontMatter(type + " Resource - " + kProviderName, notes.description) << "\n# " << type
      << " (Resource)\n\n"
      << notes.description << "\n";
  std::string example = read_file("examples/resources/" + type + "/resource.tf");
  if (!example.empty()) out << "\n## Example Usage\n\n" << CodeBlock("terraform", example);
  out << "\n## Argument Reference\n";
  RenderBlock(out, resource.schema, "", true);
  if (resource.importer) {
    out << "\n## Import\n\nImport is supported using the following syntax, where the ID is `"
        << notes.import_id << "`:\n\n";
    std::string import = read_file("examples/resources/" + type + "/import.sh");
    if (import.empty()) import = "terraform import " + type + ".example " + notes.import_id;
    out << CodeBlock("shell", import);
  }
  return out.str();
}

std::string DataSourcePage(const std::string& type, const tfplugin::DataSource& data_source,
                           const std::function<std::string(const std::string&)>& read_file) {
  std::ostringstream out;
  out << FrontMatter(type + " Data Source - " + kProviderName, data_source.description) << "\n# "
      << type << " (Data Source)\n\n"
      << data_source.description << "\n";
  std::string example = read_file("examples/data-sources/" + type + "/data-source.tf");
  if (!example.empty()) out << "\n## Example Usage\n\n" << CodeBlock("terraform", example);
  out << "\n## Schema\n";
  RenderBlock(out, data_source.schema, "", true);
  return out.str();
}

// The name of a type without the provider's prefix, as its page is named.
std::string ShortName(const std::string& type) {
  return type.rfind(kTypePrefix, 0) == 0 ? type.substr(std::string(kTypePrefix).size()) : type;
}

// A type as a signature writes it ("string", "list of number") and as an argument list
// names it ("String", "List of Number").
std::string SignatureType(const tfplugin::Type& t) {
  switch (t.kind()) {
    case tfplugin::Type::Kind::List:
    case tfplugin::Type::Kind::Set:
    case tfplugin::Type::Kind::Map:
      return std::string(tfplugin::Type::KindName(t.kind())) + " of " + SignatureType(t.Elem());
    default:
      return tfplugin::Type::KindName(t.kind());
  }
}

std::string ArgumentType(const tfplugin::Type& t) {
  using Kind = tfplugin::Type::Kind;
  switch (t.kind()) {
    case Kind::String:
      return "String";
    case Kind::Number:
      return "Number";
    case Kind::Bool:
      return "Boolean";
    case Kind::List:
      return "List of " + ArgumentType(t.Elem());
    case Kind::Set:
      return "Set of " + ArgumentType(t.Elem());
    case Kind::Map:
      return "Map of " + ArgumentType(t.Elem());
    case Kind::Object:
      return "Object";
  }
  return "String";
}

std::string FunctionPage(const std::string& name, const tfplugin::Function& f,
                         const std::function<std::string(const std::string&)>& read_file) {
  std::ostringstream out;
  out << FrontMatter(name + " function - " + kProviderName, f.summary) << "\n# function: " << name
      << "\n\n"
      << (f.description.empty() ? f.summary : f.description) << "\n";
  std::string example = read_file("examples/functions/" + name + "/function.tf");
  if (!example.empty()) out << "\n## Example Usage\n\n" << CodeBlock("terraform", example);
  std::string signature = name + "(";
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    signature += (i ? ", " : "") + f.parameters[i].name + " " + SignatureType(f.parameters[i].type);
  }
  signature += ") " + SignatureType(f.return_type);
  out << "\n## Signature\n\n" << CodeBlock("text", signature);
  if (!f.parameters.empty()) {
    out << "\n## Arguments\n\n";
    for (size_t i = 0; i < f.parameters.size(); ++i) {
      const auto& p = f.parameters[i];
      out << i + 1 << ". `" << p.name << "` (" << ArgumentType(p.type) << ")";
      if (!p.description.empty()) out << " " << WithFullStop(p.description);
      if (p.allow_null) out << " May be null.";
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace

std::map<std::string, std::string> RenderPages(
    const tfplugin::Provider& provider, const std::map<std::string, ResourceNotes>& notes,
    const std::function<std::string(const std::string&)>& read_file) {
  std::map<std::string, std::string> pages;
  pages["docs/index.md"] = ProviderPage(provider, read_file);
  for (const auto& [type, resource] : provider.resources) {
    auto it = notes.find(type);
    ResourceNotes n = it != notes.end() ? it->second : ResourceNotes{};
    pages["docs/resources/" + ShortName(type) + ".md"] = ResourcePage(type, resource, n, read_file);
  }
  for (const auto& [type, data_source] : provider.data_sources) {
    pages["docs/data-sources/" + ShortName(type) + ".md"] =
        DataSourcePage(type, data_source, read_file);
  }
  for (const auto& [name, f] : provider.functions) {
    pages["docs/functions/" + name + ".md"] = FunctionPage(name, f, read_file);
  }
  return pages;
}

}  // namespace docgen

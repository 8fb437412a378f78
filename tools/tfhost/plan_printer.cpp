/*
 * Renders a plan of resource and output changes as text. PrintPlan writes the header, a legend of
 * the actions present, each resource through PrintResourceChange, the counts from CountChanges and
 * the output changes. PrintResourceChange walks the schema with Body, which pairs the before and
 * after values of each attribute, hides unchanged ones and recurses into nested blocks that
 * PairBlocks has matched up. Whole marks every part of an added or removed value with one symbol,
 * Changed diffs collections entry by entry, and Plain prints output values with no symbols.
 * Indents are column counts: nested lines sit at indent+4 and closing brackets at indent+2.
 */
#include "tfhost/plan_printer.h"

#include <algorithm>
#include <sstream>

#include "tfplugin/go_quote.h"

namespace tfhost {

using tfplugin::Type;
using tfplugin::Value;

namespace {

constexpr char kSensitive[] = "(sensitive value)";
constexpr char kUnknown[] = "(known after apply)";

// Negative counts clamp to zero, so callers can pass computed indents without checking them.
std::string Pad(int n) { return std::string(std::max(n, 0), ' '); }

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Builds the dotted path used for sensitivity lookups: an empty path means the top level, so
// "size" under "disk" becomes "disk.size".
std::string JoinPath(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

bool IsSequence(const Type& t) {
  return t.kind() == Type::Kind::List || t.kind() == Type::Kind::Set;
}
bool IsRecord(const Type& t) {
  return t.kind() == Type::Kind::Map || t.kind() == Type::Kind::Object;
}

// Unknown is tested before null so an unknown value never prints as null; any kind other than
// string or number is read as a bool.
std::string Primitive(const Value& v) {
  if (!v.IsKnown()) return kUnknown;
  if (v.IsNull()) return "null";
  switch (v.type().kind()) {
    case Type::Kind::String:
      return tfplugin::GoQuote(v.AsString());
    case Type::Kind::Number:
      return v.AsNumber().ToString();
    default:
      return v.AsBool() ? "true" : "false";
  }
}

// Map keys are arbitrary strings and are printed quoted; object attribute names print bare.
std::string Key(const Type& record, const std::string& key) {
  return record.kind() == Type::Kind::Map ? tfplugin::GoQuote(key) : key;
}

// Width of the longest key, so the "=" signs line up: keys "a" and "name" give 4, and "a" is
// padded to "a   ".
size_t Width(const std::vector<std::string>& keys) {
  size_t w = 0;
  for (const auto& k : keys) w = std::max(w, k.size());
  return w;
}

// Never truncates: a string longer than the width comes back unchanged.
std::string PadRight(const std::string& s, size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// A whole value whose every part is marked with `sym`: what a created or destroyed
// attribute shows. `indent` is the column of the symbol on the line the value starts on.
std::string Whole(const Value& v, char sym, int indent) {
  // Unknown and null collections fall back to Primitive, so an unknown list prints "(known after
  // apply)" rather than brackets.
  if (!v.IsKnown() || v.IsNull() || v.type().IsPrimitive()) return Primitive(v);
  std::string s;
  if (IsSequence(v.type())) {
    if (v.Elements().empty()) return "[]";
    s = "[\n";
    for (const auto& e : v.Elements()) {
      // Elements start at indent+4 with the symbol, and each nested value uses indent+4 as its own
      // symbol column; with indent 6 the symbols are at column 10 and "]" at column 8.
      s += Pad(indent + 4) + sym + " " + Whole(e, sym, indent + 4) + ",\n";
    }
    return s + Pad(indent + 2) + "]";
  }
  std::vector<std::string> keys;
  for (const auto& [k, e] : v.Entries()) {
    // When the value is being added, null entries are left out, so only the set attributes of a
    // new object appear; removed or unchanged values keep them.
    if (!(sym == '+' && e.IsNull())) keys.push_back(k);
  }
  if (keys.empty()) return "{}";
  std::vector<std::string> shown;
  for (const auto& k : keys) shown.push_back(Key(v.type(), k));
  size_t width = Width(shown);
  s = "{\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    // Entries().at takes the raw key, while shown holds the quoted display form that decided the
    // width.
    s += Pad(indent + 4) + sym + " " + PadRight(shown[i], width) + " = " +
         Whole(v.Entries().at(keys[i]), sym, indent + 4) + "\n";
  }
  return s + Pad(indent + 2) + "}";
}

// A count of one takes the singular: n=1 gives "# (1 unchanged element hidden)".
std::string Hidden(int indent, size_t n, const char* word) {
  return Pad(indent) + "# (" + std::to_string(n) + " unchanged " + word + (n == 1 ? "" : "s") +
         " hidden)\n";
}

// The value side of an attribute that changes in place (both sides known and not null).
std::string Changed(const Value& before, const Value& after, int indent) {
  const Type& t = after.type();
  // Entries are diffed only when both sides are known collections of the same type; anything else
  // shows the whole old value, an arrow and the whole new value.
  bool collection_diff =
      before.IsKnown() && after.IsKnown() && before.type() == t && (IsSequence(t) || IsRecord(t));
  if (!collection_diff) {
    return Whole(before, '-', indent) + " -> " + Whole(after, '+', indent);
  }
  std::string s;
  size_t unchanged = 0;
  // Sequences are compared by membership, not position, so reordering prints nothing. Before [a,b]
  // and after [b,c] give "- a", "+ c" and one hidden element.
  if (IsSequence(t)) {
    auto contains = [](const Value::List& l, const Value& v) {
      return std::find(l.begin(), l.end(), v) != l.end();
    };
    const auto &b = before.Elements(), &a = after.Elements();
    for (const auto& e : b) {
      if (!contains(a, e)) s += Pad(indent + 4) + "- " + Whole(e, '-', indent + 4) + ",\n";
    }
    for (const auto& e : a) {
      if (!contains(b, e)) {
        s += Pad(indent + 4) + "+ " + Whole(e, '+', indent + 4) + ",\n";
      } else {
        ++unchanged;
      }
    }
    if (unchanged) s += Hidden(indent + 6, unchanged, "element");
    return "[\n" + s + Pad(indent + 2) + "]";
  }
  // The union of both sides' keys, in sorted order, so added and removed entries interleave with
  // the changed ones.
  std::set<std::string> keys;
  for (const auto& [k, e] : before.Entries()) keys.insert(k);
  for (const auto& [k, e] : after.Entries()) keys.insert(k);
  // A missing key becomes a typed null (the map's element type or the object's attribute type), so
  // an absent entry and an explicit null compare equal.
  auto get = [](const Value& rec, const std::string& k) {
    auto it = rec.Entries().find(k);
    return it == rec.Entries().end()
               ? Value::Null(rec.type().kind() == Type::Kind::Map ? rec.type().Elem()
                                                                  : rec.type().Attrs().at(k))
               : it->second;
  };
  std::vector<std::string> shown, lines_keys;
  for (const auto& k : keys) {
    Value b = get(before, k), a = get(after, k);
    if (b == a) {
      // Entries that are null on both sides are skipped and not counted as hidden.
      if (!b.IsNull()) ++unchanged;
      continue;
    }
    lines_keys.push_back(k);
    shown.push_back(Key(t, k));
  }
  size_t width = Width(shown);
  for (size_t i = 0; i < lines_keys.size(); ++i) {
    Value b = get(before, lines_keys[i]), a = get(after, lines_keys[i]);
    std::string name = PadRight(shown[i], width);
    // Null before means added, null after means removed; otherwise Changed recurses, and it falls
    // back to "old -> new" for primitives.
    if (b.IsNull()) {
      s += Pad(indent + 4) + "+ " + name + " = " + Whole(a, '+', indent + 4) + "\n";
    } else if (a.IsNull()) {
      s += Pad(indent + 4) + "- " + name + " = " + Whole(b, '-', indent + 4) + " -> null\n";
    } else {
      s += Pad(indent + 4) + "~ " + name + " = " + Changed(b, a, indent + 4) + "\n";
    }
  }
  if (unchanged) s += Hidden(indent + 6, unchanged, "element");
  return "{\n" + s + Pad(indent + 2) + "}";
}

// Holds a reference, so a Context must not outlive the ResourceChange it was built from.
struct Context {
  const ResourceChange& change;
  // A sensitive path covers itself and everything below it: "disk" matches "disk.size" but not
  // "disk_size".
  bool Sensitive(const std::string& path) const {
    for (const auto& p : change.sensitive_paths) {
      if (path == p || path.starts_with(p + ".")) return true;
    }
    return false;
  }
};

// Null and unknown objects pass their state on to each attribute with the attribute's type, so the
// before side of a created resource yields a null for every attribute.
Value AttrOf(const Value& obj, const std::string& name, const Type& t) {
  if (obj.IsNull()) return Value::Null(t);
  if (!obj.IsKnown()) return Value::Unknown(t);
  return *obj.Attr(name);
}

void Body(std::ostream& out, const Context& ctx, const WireBlock& schema, const Value& before,
          const Value& after, int indent, const std::string& path);

// The elements of one nested block type on both sides, paired: by index for lists, by
// label for maps, by equality for sets.
std::vector<std::tuple<std::string, Value, Value>> PairBlocks(const WireNested& nested,
                                                              const Value& before,
                                                              const Value& after) {
  using Nesting = tfplugin5::Schema::NestedBlock;
  std::vector<std::tuple<std::string, Value, Value>> pairs;
  Type elem = nested.block->ObjectType();
  Value none = Value::Null(elem);
  // Lists pair by index, with the shorter side padded with nulls, so removing the first of three
  // elements shows as changes by position.
  if (nested.nesting == Nesting::LIST || nested.nesting == Nesting::SET) {
    const Value::List empty;
    const auto& b = before.IsNull() ? empty : before.Elements();
    const auto& a = after.IsNull() ? empty : after.Elements();
    if (nested.nesting == Nesting::LIST) {
      for (size_t i = 0; i < std::max(b.size(), a.size()); ++i) {
        pairs.emplace_back("", i < b.size() ? b[i] : none, i < a.size() ? a[i] : none);
      }
      return pairs;
    }
    // Set elements kept on both sides pair with themselves and are later hidden as equal; removed
    // ones pair with null, and new ones are appended with a null before side.
    for (const auto& e : b) {
      bool kept = std::find(a.begin(), a.end(), e) != a.end();
      pairs.emplace_back("", e, kept ? e : none);
    }
    for (const auto& e : a) {
      if (std::find(b.begin(), b.end(), e) == b.end()) pairs.emplace_back("", none, e);
    }
    return pairs;
  }
  if (nested.nesting == Nesting::MAP) {
    std::set<std::string> keys;
    if (!before.IsNull()) {
      for (const auto& [k, e] : before.Entries()) keys.insert(k);
    }
    if (!after.IsNull()) {
      for (const auto& [k, e] : after.Entries()) keys.insert(k);
    }
    for (const auto& k : keys) {
      auto side = [&](const Value& m) {
        if (m.IsNull()) return none;
        auto it = m.Entries().find(k);
        return it == m.Entries().end() ? none : it->second;
      };
      // The label starts with a space so it follows the block name directly, as in `tag "env" {`.
      pairs.emplace_back(" " + tfplugin::GoQuote(k), side(before), side(after));
    }
    return pairs;
  }
  // Any other nesting mode pairs the two whole values once, with no label.
  pairs.emplace_back("", before, after);
  return pairs;
}

void Body(std::ostream& out, const Context& ctx, const WireBlock& schema, const Value& before,
          const Value& after, int indent, const std::string& path) {
  Type object_type = schema.ObjectType();
  // The path is empty only in the resource's own body; the always-shown attributes and the
  // replacement note apply only there.
  bool top = path.empty();

  struct Line {
    std::string name;
    Value before, after;
    bool noop;
  };
  std::vector<Line> lines;
  size_t hidden_attrs = 0;
  for (const auto& [name, a] : schema.attributes) {
    Value b = AttrOf(before, name, a.type), v = AttrOf(after, name, a.type);
    if (b.IsNull() && v.IsNull()) continue;
    bool noop = b == v;
    // At the top level id, name and tags are printed even when unchanged, with a blank symbol.
    bool important = top && (name == "id" || name == "name" || name == "tags");
    if (noop && !important) {
      ++hidden_attrs;
      continue;
    }
    lines.push_back({name, b, v, noop});
  }
  std::vector<std::string> names;
  for (const auto& l : lines) names.push_back(l.name);
  size_t width = Width(names);

  std::ostringstream attrs;
  for (const auto& l : lines) {
    std::string at = JoinPath(path, l.name);
    bool sensitive = ctx.Sensitive(at);
    // Blank for unchanged, '+' when before is null, '-' when after is null, '~' otherwise.
    char sym = l.noop ? ' ' : l.before.IsNull() ? '+' : l.after.IsNull() ? '-' : '~';
    attrs << Pad(indent) << sym << ' ' << PadRight(l.name, width) << " = ";
    if (sensitive) {
      // A sensitive value hides both sides; a removal still ends with " -> null".
      attrs << kSensitive << (sym == '-' ? " -> null" : "");
    } else if (sym == ' ') {
      attrs << Whole(l.after, ' ', indent);
    } else if (sym == '+') {
      attrs << Whole(l.after, '+', indent);
    } else if (sym == '-') {
      attrs << Whole(l.before, '-', indent) << " -> null";
    } else {
      attrs << Changed(l.before, l.after, indent);
    }
    // forces_replacement is matched by bare attribute name, and only on changed top-level
    // attributes.
    if (top && sym != ' ' && ctx.change.forces_replacement.count(l.name)) {
      attrs << " # forces replacement";
    }
    attrs << "\n";
  }
  if (hidden_attrs) attrs << Hidden(indent + 2, hidden_attrs, "attribute");

  std::ostringstream blocks;
  size_t hidden_blocks = 0;
  for (const auto& [name, nested] : schema.blocks) {
    const Type& t = object_type.Attrs().at(name);
    Value b = AttrOf(before, name, t), a = AttrOf(after, name, t);
    // If either side of a block type is unknown, the whole type prints as one "(known after
    // apply)" line with no pairing.
    if (!a.IsKnown() || !b.IsKnown()) {
      blocks << Pad(indent) << "~ " << name << " = " << kUnknown << "\n";
      continue;
    }
    for (const auto& [label, eb, ea] : PairBlocks(nested, b, a)) {
      if (eb.IsNull() && ea.IsNull()) continue;
      if (eb == ea) {
        ++hidden_blocks;
        continue;
      }
      char sym = eb.IsNull() ? '+' : ea.IsNull() ? '-' : '~';
      blocks << Pad(indent) << sym << ' ' << name << label << " {\n";
      // The path is extended by the block name only, not the map label, so sensitivity in map
      // blocks applies to every key alike.
      Body(blocks, ctx, *nested.block, eb, ea, indent + 4, JoinPath(path, name));
      blocks << Pad(indent + 2) << "}\n";
    }
  }
  if (hidden_blocks) blocks << Hidden(indent + 2, hidden_blocks, "block");

  out << attrs.str();
  // A blank line separates attributes from blocks only when both have output.
  if (!attrs.str().empty() && !blocks.str().empty()) out << "\n";
  out << blocks.str();
}

// Every symbol is three characters wide, so "-/+" and "  +" leave the word "resource" in the same
// column.
std::string Symbol(Action a) {
  switch (a) {
    case Action::Create:
      return "  +";
    case Action::Update:
      return "  ~";
    case Action::Delete:
      return "  -";
    case Action::Replace:
      return "-/+";
    default:
      return "   ";
  }
}

std::string Headline(const ResourceChange& c) {
  std::string addr = c.address.ToString();
  switch (c.action) {
    case Action::Create:
      return addr + " will be created";
    case Action::Update:
      return addr + " will be updated in-place";
    case Action::Replace:
      return addr + " must be replaced";
    case Action::Delete:
      return addr + " will be destroyed";
    default:
      return addr + " is unchanged";
  }
}

// Output values print in the plain form of `terraform output`.
std::string Plain(const Value& v, int indent) {
  // Unlike Whole, null entries are kept and no symbols are written; children sit at indent+2 and
  // the closing bracket at indent.
  if (!v.IsKnown() || v.IsNull() || v.type().IsPrimitive()) return Primitive(v);
  std::string s;
  if (IsSequence(v.type())) {
    if (v.Elements().empty()) return "[]";
    for (const auto& e : v.Elements()) s += Pad(indent + 2) + Plain(e, indent + 2) + ",\n";
    return "[\n" + s + Pad(indent) + "]";
  }
  if (v.Entries().empty()) return "{}";
  std::vector<std::string> keys;
  for (const auto& [k, e] : v.Entries()) keys.push_back(Key(v.type(), k));
  size_t width = Width(keys);
  size_t i = 0;
  for (const auto& [k, e] : v.Entries()) {
    s += Pad(indent + 2) + PadRight(keys[i++], width) + " = " + Plain(e, indent + 2) + "\n";
  }
  return "{\n" + s + Pad(indent) + "}";
}

// Names are padded to the longest output name; a missing before means created, a missing after
// means removed, and values render with Whole at indent 2.
void PrintOutputChanges(std::ostream& out, const std::vector<OutputChange>& outputs) {
  std::vector<std::string> names;
  for (const auto& o : outputs) names.push_back(o.name);
  size_t width = Width(names);
  out << "\nChanges to Outputs:\n";
  for (const auto& o : outputs) {
    out << "  ";
    std::string name = PadRight(o.name, width);
    auto show = [&](const Value& v, char sym) {
      return o.sensitive ? std::string(kSensitive) : Whole(v, sym, 2);
    };
    if (!o.before) {
      out << "+ " << name << " = " << show(*o.after, '+');
    } else if (!o.after) {
      out << "- " << name << " = " << show(*o.before, '-') << " -> null";
    } else {
      out << "~ " << name << " = " << show(*o.before, '-') << " -> " << show(*o.after, '+');
    }
    out << "\n";
  }
}

}  // namespace

// Replace counts both as an add and a destroy; one create, one replace and one delete give 2 to
// add, 0 to change, 2 to destroy. Other actions count nowhere.
PlanCounts CountChanges(const std::vector<ResourceChange>& changes) {
  PlanCounts n;
  for (const auto& c : changes) {
    n.add += c.action == Action::Create || c.action == Action::Replace;
    n.change += c.action == Action::Update;
    n.destroy += c.action == Action::Delete || c.action == Action::Replace;
  }
  return n;
}

void PrintResourceChange(std::ostream& out, const ResourceChange& change) {
  const Address& a = change.address;
  out << "  # " << Headline(change) << "\n";
  if (!change.reason.empty()) out << "  # (" << change.reason << ")\n";
  out << Symbol(change.action) << " resource " << tfplugin::GoQuote(a.type) << " "
      << tfplugin::GoQuote(a.name) << " {\n";
  Context ctx{change};
  Value before = change.before, after = change.after;
  // For a delete the after side is forced to a null of the before type, so every attribute shows
  // as removed whatever change.after holds.
  if (change.action == Action::Delete) after = Value::Null(before.type());
  // Attribute lines start at column 6, under the "resource" header, and the closing brace goes at
  // column 4.
  Body(out, ctx, *change.schema, before, after, 6, "");
  out << "    }\n";
}

void PrintPlan(std::ostream& out, const std::vector<ResourceChange>& changes,
               const std::vector<OutputChange>& outputs, bool destroying) {
  // With nothing to show, one of two fixed messages is printed, chosen by destroying.
  if (changes.empty() && outputs.empty()) {
    if (destroying) {
      out << "\nNo changes. No objects need to be destroyed.\n\n"
             "Either you have not created any objects yet or the existing objects were already\n"
             "deleted outside of Terraform.\n";
    } else {
      out << "\nNo changes. Your infrastructure matches the configuration.\n\n"
             "Terraform has compared your real infrastructure against your configuration and\n"
             "found no differences, so no changes are needed.\n";
    }
    return;
  }
  if (!changes.empty()) {
    out << "\nTerraform used the selected providers to generate the following execution\n"
           "plan. Resource actions are indicated with the following symbols:\n";
    // The legend lists only the actions that occur in this plan.
    auto has = [&](Action a) {
      return std::any_of(changes.begin(), changes.end(),
                         [a](const ResourceChange& c) { return c.action == a; });
    };
    if (has(Action::Create)) out << "  + create\n";
    if (has(Action::Update)) out << "  ~ update in-place\n";
    if (has(Action::Delete)) out << "  - destroy\n";
    if (has(Action::Replace)) out << "-/+ destroy and then create replacement\n";
    out << "\nTerraform will perform the following actions:\n\n";
    for (const auto& c : changes) {
      PrintResourceChange(out, c);
      out << "\n";
    }
    PlanCounts n = CountChanges(changes);
    out << "Plan: " << n.add << " to add, " << n.change << " to change, " << n.destroy
        << " to destroy.\n";
  }
  if (!outputs.empty()) PrintOutputChanges(out, outputs);
  // A plan that changes only outputs ends with the note that applying saves just the new output
  // values.
  if (changes.empty()) {
    out << "\nYou can apply this plan to save these new output values to the Terraform\n"
           "state, without changing any real infrastructure.\n";
  }
}

// The map keeps outputs sorted by name; sensitive ones print the placeholder instead of their
// value.
void PrintOutputs(std::ostream& out, const std::map<std::string, Marked>& outputs) {
  if (outputs.empty()) return;
  out << "\nOutputs:\n\n";
  for (const auto& [name, m] : outputs) {
    out << name << " = " << (m.sensitive ? std::string(kSensitive) : Plain(m.value, 0)) << "\n";
  }
}

std::string FormatValue(const Value& v, int indent) { return Plain(v, indent); }

// Each diagnostic is framed in box-drawing characters; the detail is split at newlines and every
// line is prefixed with "│ ".
void PrintDiags(std::ostream& out, const Diags& diags) {
  for (const auto& d : diags) {
    out << "╷\n│ " << (d.error ? "Error: " : "Warning: ") << d.summary << "\n";
    if (!d.path.empty()) out << "│ \n│   with " << d.path << ",\n";
    if (!d.detail.empty()) {
      out << "│ \n";
      std::istringstream lines(d.detail);
      for (std::string line; std::getline(lines, line);) out << "│ " << line << "\n";
    }
    out << "╵\n";
  }
}

}  // namespace tfhost

/*
 * Checks a provider's answers on the host side against the WireBlock schema tree that ParseBlock
 * builds, recording schema problems as it parses. ObjectType derives the object type that values
 * of a block must have. ProposedNew and the plan check walk the schema's attributes and nested
 * blocks alongside the prior, config and planned values, recursing into SINGLE and LIST blocks.
 * Compatible compares a plan with a later value element by element, and KnownWalk looks for
 * unknowns anywhere in a value. Each public check returns its own Violations, with paths built
 * from dots, indices and ["key"].
 */
#include "tfhost/checks.h"

#include <algorithm>

namespace tfhost {

using tfplugin::Type;
using tfplugin::Value;

// Attributes keep their declared type. A nested block becomes its object type, wrapped in a set,
// map or list for those nestings and used bare for any other mode. Attributes go in first, and
// emplace keeps the first entry, so a block with an attribute's name never replaces that
// attribute's type.
Type WireBlock::ObjectType() const {
  std::map<std::string, Type> attrs;
  for (const auto& [n, a] : attributes) attrs.emplace(n, a.type);
  for (const auto& [n, b] : blocks) {
    Type et = b.block->ObjectType();
    switch (b.nesting) {
      case tfplugin5::Schema::NestedBlock::SET: attrs.emplace(n, Type::Set(et)); break;
      case tfplugin5::Schema::NestedBlock::MAP: attrs.emplace(n, Type::Map(et)); break;
      case tfplugin5::Schema::NestedBlock::LIST: attrs.emplace(n, Type::List(et)); break;
      default: attrs.emplace(n, et); break;
    }
  }
  return Type::Object(std::move(attrs));
}

namespace {

// Accepts only lowercase ASCII letters, digits and underscore; an empty name fails.
bool ValidName(const std::string& n) {
  return !n.empty() && n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// Join("", "a") is "a" and Join("a", "b") is "a.b", so top-level paths carry no leading dot.
std::string Join(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "." + name;
}

// Equality that, like core's, treats unknowns as equal only to unknowns.
bool RawEquals(const Value& a, const Value& b) { return a == b; }

// Reads one attribute even when the parent is absent. A null parent yields a typed null and an
// unknown parent a typed unknown. A known object lacking the attribute also yields a typed null.
Value AttrOrNull(const Value& obj, const std::string& name, const Type& t) {
  if (obj.IsNull() || !obj.IsKnown()) return obj.IsKnown() ? Value::Null(t) : Value::Unknown(t);
  auto v = obj.Attr(name);
  return v ? *v : Value::Null(t);
}

// An attribute passes when the plan equals config, equals a known non-null prior, or is computed
// with null config. Otherwise a null config on a non-computed attribute, a configured unknown
// planned as known, or any other mismatch is reported. Blocks must then match config in
// unknownness and presence, with recursion into SINGLE blocks and, position by position, into LIST
// blocks.
void PlanValidBlock(const WireBlock& s, const Value& prior, const Value& config, const Value& planned,
                    const std::string& path, Violations& out) {
  for (const auto& [name, a] : s.attributes) {
    Value p = AttrOrNull(planned, name, a.type);
    Value c = AttrOrNull(config, name, a.type);
    Value pr = AttrOrNull(prior, name, a.type);
    std::string at = Join(path, name);
    if (RawEquals(p, c)) continue;
    if (!pr.IsNull() && pr.IsKnown() && RawEquals(p, pr)) continue;
    // Reached only when the plan differs from config. For example, a computed id with null config
    // that is planned as unknown passes here.
    if (a.computed && c.IsNull()) continue;
    if (!a.computed && c.IsNull()) {
      out.push_back(at + ": planned value " + p.DebugString() + " for a non-computed attribute");
      continue;
    }
    if (!c.IsKnown()) {
      // A configured unknown may only stay unknown.
      if (p.IsKnown()) out.push_back(at + ": planned value " + p.DebugString() + " for an unknown configuration value");
      continue;
    }
    out.push_back(at + ": planned value " + p.DebugString() + " does not match config value " +
                  c.DebugString() + (pr.IsNull() ? "" : " nor prior value " + pr.DebugString()));
  }
  for (const auto& [name, b] : s.blocks) {
    Type t = s.ObjectType().Attrs().at(name);
    Value p = AttrOrNull(planned, name, t);
    Value c = AttrOrNull(config, name, t);
    Value pr = AttrOrNull(prior, name, t);
    std::string at = Join(path, name);
    // A block that is unknown in config must be planned as the same unknown, and nothing inside it
    // is examined.
    if (!c.IsKnown()) {
      if (!RawEquals(p, c)) out.push_back(at + ": a block that is unknown in config must stay unknown");
      continue;
    }
    if (b.nesting == tfplugin5::Schema::NestedBlock::SINGLE) {
      if (p.IsNull() != c.IsNull()) out.push_back(at + ": block presence differs from config");
      if (!p.IsNull()) PlanValidBlock(*b.block, pr, c, p, at, out);
      continue;
    }
    // A collection block must be planned as a known, non-null collection even when config has none
    // of it.
    if (p.IsNull()) {
      out.push_back(at + ": nested block collection must not be null");
      continue;
    }
    if (!p.IsKnown()) {
      out.push_back(at + ": nested block collection must not be unknown");
      continue;
    }
    for (const auto& e : p.Elements()) {
      if (!e.IsKnown()) out.push_back(at + ": a block element must not be unknown itself");
    }
    if (b.nesting == tfplugin5::Schema::NestedBlock::LIST) {
      // A null config list counts as zero blocks. For example, config null with plan [x] reports
      // "planned 1 blocks, config has 0".
      size_t cn = c.IsNull() ? 0 : c.Length();
      if (p.Length() != cn) {
        out.push_back(at + ": planned " + std::to_string(p.Length()) + " blocks, config has " +
                      std::to_string(cn));
        continue;
      }
      for (size_t i = 0; i < cn; ++i) {
        // Prior elements pair with config by index. Positions past a shorter prior, or any
        // position when the prior is null or unknown, get a null prior, so only config can justify
        // them.
        Value pe = pr.IsNull() || !pr.IsKnown() || i >= pr.Length() ? Value::Null(t.Elem()) : pr.Elements()[i];
        PlanValidBlock(*b.block, pe, c.Elements()[i], p.Elements()[i], at + "[" + std::to_string(i) + "]", out);
      }
    }
    // Set elements cannot be correlated with config; core checks no more than the above.
  }
}

// An unknown plan accepts anything. Otherwise, unknownness, nullness, list lengths, map and object
// keys, and primitive values must all match. A wholly known set must be equal; a set holding
// unknowns is only checked for not growing, since its elements cannot be paired one by one.
void Compatible(const Value& planned, const Value& actual, const std::string& at, Violations& out) {
  if (!planned.IsKnown()) return;  // any conforming value may replace an unknown
  if (!actual.IsKnown()) {
    out.push_back(at + ": was " + planned.DebugString() + ", but now unknown");
    return;
  }
  if (planned.IsNull() != actual.IsNull()) {
    out.push_back(at + ": was " + planned.DebugString() + ", but now " + actual.DebugString());
    return;
  }
  if (planned.IsNull()) return;
  switch (planned.type().kind()) {
    case Type::Kind::List:
      if (planned.Length() != actual.Length()) {
        out.push_back(at + ": list length changed from " + std::to_string(planned.Length()) + " to " +
                      std::to_string(actual.Length()));
        return;
      }
      for (size_t i = 0; i < planned.Length(); ++i) {
        Compatible(planned.Elements()[i], actual.Elements()[i], at + "[" + std::to_string(i) + "]", out);
      }
      return;
    case Type::Kind::Set:
      if (planned.IsWhollyKnown()) {
        if (planned != actual) out.push_back(at + ": was " + planned.DebugString() + ", but now " + actual.DebugString());
      } else if (actual.Length() > planned.Length()) {
        out.push_back(at + ": set grew from " + std::to_string(planned.Length()) + " to " +
                      std::to_string(actual.Length()) + " elements");
      }
      return;
    case Type::Kind::Map:
    case Type::Kind::Object: {
      const auto& pe = planned.Entries();
      const auto& ae = actual.Entries();
      for (const auto& [k, v] : pe) {
        auto it = ae.find(k);
        if (it == ae.end()) {
          out.push_back(at + "[\"" + k + "\"]: element vanished");
          continue;
        }
        // Object attributes extend the path with a dot and map keys with ["key"]; e.g. (root) plus
        // attribute tags gives (root).tags, and map key a then gives (root).tags["a"].
        std::string sub = planned.type().kind() == Type::Kind::Object ? Join(at, k) : at + "[\"" + k + "\"]";
        Compatible(v, it->second, sub, out);
      }
      for (const auto& [k, v] : ae) {
        if (!pe.count(k)) out.push_back(at + "[\"" + k + "\"]: new element appeared");
      }
      return;
    }
    default:
      if (planned != actual) out.push_back(at + ": was " + planned.DebugString() + ", but now " + actual.DebugString());
  }
}

// Nulls pass, and each unknown reports its own path, so one value can yield several violations.
// Set elements are numbered in iteration order.
void KnownWalk(const Value& v, const std::string& at, Violations& out) {
  if (!v.IsKnown()) {
    out.push_back(at + ": unknown value");
    return;
  }
  if (v.IsNull()) return;
  switch (v.type().kind()) {
    case Type::Kind::List:
    case Type::Kind::Set: {
      size_t i = 0;
      for (const auto& e : v.Elements()) KnownWalk(e, at + "[" + std::to_string(i++) + "]", out);
      return;
    }
    case Type::Kind::Map:
    case Type::Kind::Object:
      for (const auto& [k, e] : v.Entries()) KnownWalk(e, Join(at, k), out);
      return;
    default:
      return;
  }
}

}  // namespace

// Collects every problem instead of stopping at the first. Allowed flag sets are required alone,
// optional alone, computed alone, or optional with computed. An attribute with an unparseable type
// is still recorded, with type String. A duplicate name is reported, and the later declaration
// replaces the earlier one.
WireBlock ParseBlock(const tfplugin5::Schema::Block& block, const std::string& where, Violations& out) {
  WireBlock b;
  for (const auto& a : block.attributes()) {
    std::string at = Join(where, a.name());
    if (!ValidName(a.name())) out.push_back(at + ": invalid attribute name");
    int flags = (a.required() ? 1 : 0) + (a.optional() ? 1 : 0);
    if (flags > 1) out.push_back(at + ": required and optional together");
    if (a.required() && a.computed()) out.push_back(at + ": required and computed together");
    if (!a.required() && !a.optional() && !a.computed()) out.push_back(at + ": none of required, optional, computed");
    auto t = Type::FromJson(a.type());
    if (!t) {
      out.push_back(at + ": invalid type " + a.type());
      t = Type::String();
    }
    if (b.attributes.count(a.name())) out.push_back(at + ": declared twice");
    b.attributes[a.name()] = WireAttribute{a.required(), a.optional(), a.computed(), *t};
  }
  for (const auto& nb : block.block_types()) {
    std::string at = Join(where, nb.type_name());
    if (!ValidName(nb.type_name())) out.push_back(at + ": invalid block name");
    if (!nb.has_block()) out.push_back(at + ": nested block without its block");
    using NB = tfplugin5::Schema::NestedBlock;
    switch (nb.nesting()) {
      case NB::SINGLE:
        if (nb.min_items() != nb.max_items() || nb.max_items() > 1) out.push_back(at + ": SINGLE needs min = max in {0,1}");
        break;
      case NB::GROUP:
      case NB::MAP:
        if (nb.min_items() != 0 || nb.max_items() != 0) out.push_back(at + ": GROUP and MAP need min = max = 0");
        break;
      case NB::LIST:
      case NB::SET:
        // A max_items of 0 skips the comparison, so min 3 with max 0 passes while min 3 with max 2
        // fails.
        if (nb.max_items() != 0 && nb.min_items() > nb.max_items()) out.push_back(at + ": min_items above max_items");
        break;
      default:
        out.push_back(at + ": invalid nesting mode");
    }
    // All attributes were parsed before any block, so a block name clashing with any attribute is
    // caught.
    if (b.blocks.count(nb.type_name()) || b.attributes.count(nb.type_name())) out.push_back(at + ": declared twice");
    WireNested n{nb.nesting(), nb.min_items(), nb.max_items(),
                 std::make_shared<WireBlock>(ParseBlock(nb.block(), at, out))};
    b.blocks[nb.type_name()] = n;
  }
  return b;
}

// Null or unknown config comes back unchanged. A computed attribute with known null config takes
// the prior value; e.g. config {id=null, name="a"} over prior {id="x", name="b"} gives {id="x",
// name="a"}. Every other attribute takes config. LIST blocks recurse per element with the prior at
// the same index. A null config for a block that is not SINGLE becomes an empty set for SET and an
// empty list for every other nesting.
Value ProposedNew(const WireBlock& schema, const Value& prior, const Value& config) {
  if (config.IsNull() || !config.IsKnown()) return config;
  Type t = schema.ObjectType();
  Value::Map out;
  for (const auto& [name, a] : schema.attributes) {
    Value c = AttrOrNull(config, name, a.type);
    Value p = AttrOrNull(prior, name, a.type);
    out.emplace(name, (a.computed && c.IsNull() && c.IsKnown()) ? p : c);
  }
  for (const auto& [name, b] : schema.blocks) {
    Type bt = t.Attrs().at(name);
    Value c = AttrOrNull(config, name, bt);
    Value p = AttrOrNull(prior, name, bt);
    if (b.nesting == tfplugin5::Schema::NestedBlock::LIST && c.IsKnown() && !c.IsNull()) {
      Value::List elems;
      for (size_t i = 0; i < c.Length(); ++i) {
        Value pe = (p.IsKnown() && !p.IsNull() && i < p.Length()) ? p.Elements()[i] : Value::Null(bt.Elem());
        elems.push_back(ProposedNew(*b.block, pe, c.Elements()[i]));
      }
      out.emplace(name, Value::ListOf(bt.Elem(), std::move(elems)));
    } else if (c.IsNull() && b.nesting != tfplugin5::Schema::NestedBlock::SINGLE) {
      out.emplace(name, b.nesting == tfplugin5::Schema::NestedBlock::SET ? Value::SetOf(bt.Elem(), {})
                                                                         : Value::ListOf(bt.Elem(), {}));
    } else {
      out.emplace(name, c);
    }
  }
  return Value::ObjectOf(t, std::move(out));
}

Violations CheckPlanValid(const WireBlock& schema, const Value& prior, const Value& config,
                          const Value& planned) {
  Violations out;
  // Nullness must agree first. If it does not, the check stops, because nothing below can be
  // compared.
  if (planned.IsNull() != config.IsNull()) {
    out.push_back(planned.IsNull() ? "planned null object for a non-null configuration"
                                   : "planned an object for a null configuration");
    return out;
  }
  // A type mismatch also stops the check, since the attribute lookups below assume the schema's
  // shape.
  if (planned.type() != schema.ObjectType()) {
    out.push_back("planned value does not conform to the schema type");
    return out;
  }
  if (!planned.IsNull()) PlanValidBlock(schema, prior, config, planned, "", out);
  return out;
}

Violations CheckPlansConsistent(const Value& first, const Value& final_plan) {
  Violations out;
  Compatible(first, final_plan, "(root)", out);
  return out;
}

Violations CheckApplyConsistent(const WireBlock& schema, const Value& planned, const Value& actual) {
  Violations out;
  if (planned.IsNull() != actual.IsNull()) {
    out.push_back(planned.IsNull() ? "destroy returned an object instead of null"
                                   : "Root object was present, but now absent");
    return out;
  }
  if (actual.type() != schema.ObjectType()) {
    out.push_back("applied value does not conform to the schema type");
    return out;
  }
  Compatible(planned, actual, "(root)", out);
  // Both checks run because the applied state must be wholly known even where the plan left a
  // value unknown.
  for (auto& v : CheckWhollyKnown(actual, "applied state")) out.push_back(v);
  return out;
}

Violations CheckWhollyKnown(const Value& v, const std::string& what) {
  Violations out;
  KnownWalk(v, what, out);
  return out;
}

}  // namespace tfhost

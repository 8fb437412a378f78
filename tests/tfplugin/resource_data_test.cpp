/*
 * Tests of ResourceData, the view that resource code reads and writes. Reads prefer writes, then
 * the plan, then the state. Absent or unknown values read as zero values, and IsSet and HasChange
 * treat zero and absent alike. Set converts JSON to the attribute type, and on a mismatch it logs
 * an error and leaves the value. The id attribute is read and written through Id and SetId.
 * TestBlock and Obj build the schema and values used throughout.
 */
#include "tfplugin/resource_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tfplugin/log.h"
#include "tfplugin/provider.h"

namespace tfplugin {
namespace {

using nlohmann::json;

// The tests read and write "id" without declaring it, so that attribute comes from WithImplicitId.
// "prio" has a default of 0, which the zero-value test relies on.
Block TestBlock() {
  return WithImplicitId(Block{
      {"name", Schema::String().Required()},
      {"count", Schema::Int().Optional()},
      {"enabled", Schema::Bool().Optional()},
      {"prio", Schema::Int().Optional().Default(Value::Int(0))},
      {"tags", Schema::SetOf(ValueType::String).Optional()},
      {"labels", Schema::MapOf(ValueType::String).Optional()},
      {"items", Schema::SetOfBlocks(Block{{"a", Schema::Int().Required()},
                                          {"b", Schema::Int().Required()}})
                    .Optional()},
  });
}

// Builds an object of the block's type from only the given attributes. Attributes not given are
// null.
Value Obj(const Block& b, Value::Map attrs) { return Value::ObjectOf(b.ObjectType(), std::move(attrs)); }

// The state has "old" and the plan has "new". Get returns the plan's value, and HasChange compares
// plan to state. A later Set overrides both. ForRead has only the state, so nothing counts as
// changed.
TEST(ResourceDataTest, ReadingMergesWritesOverPlanOverState) {
  Block b = TestBlock();
  Value state = Obj(b, {{"name", Value::String("old")}, {"count", Value::Int(1)}, {"id", Value::String("x")}});
  Value plan = Obj(b, {{"name", Value::String("new")}, {"count", Value::Int(1)}, {"id", Value::String("x")}});
  ResourceData d(&b, state, plan);
  EXPECT_EQ(d.GetString("name"), "new");
  EXPECT_TRUE(d.HasChange("name"));
  EXPECT_FALSE(d.HasChange("count"));
  (void)d.Set("name", "written");
  EXPECT_EQ(d.GetString("name"), "written");
  EXPECT_EQ(d.Id(), "x");

  ResourceData r = ResourceData::ForRead(&b, state);
  EXPECT_EQ(r.GetString("name"), "old");
  EXPECT_FALSE(r.HasChange("name")) << "nothing changes during a read";
}

// An unknown name and absent attributes read as "", 0, false and empty containers. HasChange still
// reports the unknown name, since its final value is not yet known.
TEST(ResourceDataTest, AbsentAndUnknownReadAsZeroValues) {
  Block b = TestBlock();
  Value plan = Obj(b, {{"name", Value::Unknown(Type::String())}});
  ResourceData d(&b, Value::Null(b.ObjectType()), plan);
  EXPECT_EQ(d.GetString("name"), "");
  EXPECT_EQ(d.GetInt("count"), 0);
  EXPECT_FALSE(d.GetBool("enabled"));
  EXPECT_TRUE(d.GetStringList("tags").empty());
  EXPECT_TRUE(d.GetStringMap("labels").empty());
  EXPECT_TRUE(d.HasChange("name")) << "an unknown planned value will change";
}

// Zero values ("", 0, false, an empty set or map) and an unknown count all report not set, while
// -1 counts as set.
TEST(ResourceDataTest, IsSetTreatsZeroValuesAsNotSet) {
  Block b = TestBlock();
  struct Case {
    const char* key;
    Value v;
    bool set;
  } cases[] = {
      {"name", Value::String(""), false},
      {"name", Value::String("x"), true},
      {"count", Value::Int(0), false},
      {"count", Value::Int(-1), true},
      {"enabled", Value::Bool(false), false},
      {"enabled", Value::Bool(true), true},
      {"tags", Value::SetOf(Type::String(), {}), false},
      {"tags", Value::SetOf(Type::String(), {Value::String("a")}), true},
      {"labels", Value::MapOf(Type::String(), {}), false},
      {"count", Value::Unknown(Type::Number()), false},
  };
  for (const auto& c : cases) {
    Value plan = Obj(b, {{c.key, c.v}});
    ResourceData d(&b, Value::Null(b.ObjectType()), plan);
    EXPECT_EQ(d.IsSet(c.key), c.set) << c.key << " = " << c.v.DebugString();
  }
}

// Both pairs count as unchanged: a null map against an empty one, and 0 against a null count.
TEST(ResourceDataTest, HasChangeComparesAbsentAsZero) {
  Block b = TestBlock();
  Value state = Obj(b, {{"labels", Value::Null(Type::Map(Type::String()))}, {"count", Value::Int(0)}});
  Value plan = Obj(b, {{"labels", Value::MapOf(Type::String(), {})}, {"count", Value::Null(Type::Number())}});
  ResourceData d(&b, state, plan);
  EXPECT_FALSE(d.HasChange("labels"));
  EXPECT_FALSE(d.HasChange("count"));
}

TEST(ResourceDataTest, WritesConvertToTheAttributeType) {
  Block b = TestBlock();
  struct Case {
    const char* key;
    json in;
    bool ok;
    Value want;
  } cases[] = {
      {"count", 12345.9, true, Value::Int(12345)},
      {"count", -1.5, true, Value::Int(-1)},
      {"count", 7, true, Value::Int(7)},
      {"count", "7", false, {}},
      {"enabled", true, true, Value::Bool(true)},
      {"enabled", 1, false, {}},
      {"name", "x", true, Value::String("x")},
      {"name", 3, false, {}},
      {"tags", json::array({"b", "a", "a"}), true,
       Value::SetOf(Type::String(), {Value::String("a"), Value::String("b")})},
      {"tags", json::array({1}), false, {}},
      {"labels", json{{"k", "v"}}, true, Value::MapOf(Type::String(), {{"k", Value::String("v")}})},
      {"labels", json{{"k", 1}}, false, {}},
      {"unknown_attr", "x", false, {}},
  };
  for (const auto& c : cases) {
    Value state = Obj(b, {{"name", Value::String("before")}, {"count", Value::Int(99)},
                          {"enabled", Value::Bool(false)},
                          {"tags", Value::SetOf(Type::String(), {Value::String("z")})},
                          {"labels", Value::MapOf(Type::String(), {{"z", Value::String("z")}})}});
    ResourceData d = ResourceData::ForRead(&b, state);
    std::vector<std::string> logged;
    // The sink captures lines only around this one Set and is reset right after, so later code
    // logs normally.
    log::SetSinkForTesting([&](std::string_view r) { logged.emplace_back(r); });
    auto r = d.Set(c.key, c.in);
    log::SetSinkForTesting(nullptr);
    EXPECT_EQ(r.has_value(), c.ok) << c.key << " <- " << c.in.dump();
    if (c.ok) {
      EXPECT_EQ(d.Get(c.key), c.want) << c.key << " <- " << c.in.dump();
      EXPECT_TRUE(logged.empty());
    } else {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_THAT(logged[0], ::testing::HasSubstr("\"@level\":\"error\""));
      EXPECT_THAT(logged[0], ::testing::HasSubstr("setting state: "));
      // Only attributes present in the state are compared; "unknown_attr" has nothing to keep.
      if (state.Attr(c.key)) EXPECT_EQ(d.Get(c.key), *state.Attr(c.key)) << "a failed write keeps the value";
    }
  }
}

// Objects written into a set of blocks must use the element type from the schema, so they compare
// equal to one built from b.Find("items").
TEST(ResourceDataTest, BlocksAreBuiltWithTheirSchemaIdentity) {
  Block b = TestBlock();
  ResourceData d = ResourceData::ForRead(&b, Obj(b, {{"id", Value::String("x")}}));
  ASSERT_TRUE(d.Set("items", json::array({json{{"a", 1.0}, {"b", 2}}})).has_value());
  Type et = b.Find("items")->ValueTypeOf().Elem();
  Value want = Value::SetOf(et, {Value::ObjectOf(et, {{"a", Value::Int(1)}, {"b", Value::Int(2)}})});
  EXPECT_EQ(d.Get("items"), want);
}

// Writing [] to an unset set leaves it null, and writing null clears "name". But 0 written to
// "prio", which has a default, is stored as 0.
TEST(ResourceDataTest, ZeroValueDoesNotReplaceAbsentAndNullClears) {
  Block b = TestBlock();
  ResourceData d = ResourceData::ForRead(&b, Obj(b, {{"id", Value::String("x")},
                                                    {"name", Value::String("n")}}));
  ASSERT_TRUE(d.Set("tags", json::array()).has_value());
  EXPECT_TRUE(d.State(true).Attr("tags")->IsNull()) << "[] where nothing was configured stays null";
  ASSERT_TRUE(d.Set("name", nullptr).has_value());
  EXPECT_TRUE(d.State(true).Attr("name")->IsNull());
  // With a default the zero value is meaningful: the plan fills in 0, so must the state.
  ASSERT_TRUE(d.Set("prio", 0).has_value());
  EXPECT_EQ(*d.State(true).Attr("prio"), Value::Int(0));
}

// Id reads the state's "id" when nothing has been written. SetId changes both Id and the "id"
// attribute in State(true), and an empty id reads back as "".
TEST(ResourceDataTest, IdFallsBackToStateAndSetIdWritesIdAttribute) {
  Block b = TestBlock();
  ResourceData d = ResourceData::ForRead(&b, Obj(b, {{"id", Value::String("from-state")}}));
  EXPECT_EQ(d.Id(), "from-state");
  d.SetId("new");
  EXPECT_EQ(d.Id(), "new");
  EXPECT_EQ(d.State(true).Attr("id")->AsString(), "new");
  d.SetId("");
  EXPECT_EQ(d.Id(), "");
}

}  // namespace
}  // namespace tfplugin

#include "tfplugin/server/rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tfplugin/log.h"

namespace tfplugin::server {
namespace {

using nlohmann::json;

Block Schema_() {
  return WithImplicitId(Block{
      {"name", Schema::String().Required().ForceNew()},
      {"mode", Schema::String().Optional().Default(Value::String("AUTO")).Validate(
                   ValidateStringInList({"AUTO", "MANUAL"}, "Invalid mode"))},
      {"ttl", Schema::Int().Optional().Default(Value::Int(3600))},
      {"digest", Schema::String().Computed()},
      {"note", Schema::String().Optional()},
      {"entries", Schema::SetOfBlocks(Block{{"k", Schema::Int().Required()}}).Optional().MaxItems(2)},
  });
}

struct Fixture : ::testing::Test {
  Block schema = Schema_();
  Type type = schema.ObjectType();
  Type entry = schema.Find("entries")->ValueTypeOf().Elem();
  Value Obj(Value::Map m) const { return Value::ObjectOf(type, std::move(m)); }
  Value Entries(std::vector<int64_t> ks) const {
    Value::List l;
    for (auto k : ks) l.push_back(Value::ObjectOf(entry, {{"k", Value::Int(k)}}));
    return Value::SetOf(entry, l);
  }
};

using PlanTest = Fixture;

TEST_F(PlanTest, CreateFillsDefaultsAndMakesComputedUnknown) {
  Value config = Obj({{"name", Value::String("a")}, {"entries", Entries({})}});
  PlanResult r = PlanChange(schema, Value::Null(type), config, config);
  EXPECT_EQ(*r.planned.Attr("mode"), Value::String("AUTO"));
  EXPECT_EQ(*r.planned.Attr("ttl"), Value::Int(3600));
  EXPECT_FALSE(r.planned.Attr("digest")->IsKnown());
  EXPECT_FALSE(r.planned.Attr("id")->IsKnown());
  EXPECT_TRUE(r.planned.Attr("note")->IsNull()) << "no default: stays null";
  EXPECT_TRUE(r.requires_replace.empty());
  // The host plans again before apply; the answer must be identical.
  PlanResult again = PlanChange(schema, Value::Null(type), config, config);
  EXPECT_EQ(again.planned, r.planned);
}

TEST_F(PlanTest, ConfiguredValuesWinOverDefaults) {
  Value config = Obj({{"name", Value::String("a")}, {"mode", Value::String("MANUAL")}, {"ttl", Value::Int(0)}});
  PlanResult r = PlanChange(schema, Value::Null(type), config, config);
  EXPECT_EQ(*r.planned.Attr("mode"), Value::String("MANUAL"));
  EXPECT_EQ(*r.planned.Attr("ttl"), Value::Int(0));
  EXPECT_EQ(*r.planned.Attr("entries"), Entries({})) << "a null set of blocks is planned empty";
}

TEST_F(PlanTest, UpdateKeepsComputedValuesAndNamesReplacements) {
  Value prior = Obj({{"name", Value::String("a")}, {"mode", Value::String("AUTO")}, {"ttl", Value::Int(3600)},
                     {"digest", Value::String("d1")}, {"id", Value::String("id1")}, {"entries", Entries({1})}});
  struct Case {
    const char* what;
    Value::Map config;
    bool replace;
  } cases[] = {
      {"no change", {{"name", Value::String("a")}, {"entries", Entries({1})}}, false},
      {"in-place change", {{"name", Value::String("a")}, {"ttl", Value::Int(60)}, {"entries", Entries({1})}}, false},
      {"forces new", {{"name", Value::String("b")}, {"entries", Entries({1})}}, true},
      {"unknown forces new", {{"name", Value::Unknown(Type::String())}, {"entries", Entries({1})}}, true},
  };
  for (const auto& c : cases) {
    Value config = Obj(c.config);
    // What the host proposes: config, with prior values for computed attributes left null.
    Value proposed = config;
    for (const char* k : {"digest", "id", "mode", "ttl"}) {
      if (proposed.Attr(k)->IsNull()) proposed.SetAttr(k, *prior.Attr(k));
    }
    PlanResult r = PlanChange(schema, prior, proposed, config);
    EXPECT_EQ(*r.planned.Attr("digest"), Value::String("d1")) << c.what;
    EXPECT_EQ(*r.planned.Attr("id"), Value::String("id1")) << c.what;
    EXPECT_EQ(!r.requires_replace.empty(), c.replace) << c.what;
    if (c.replace) EXPECT_EQ(r.requires_replace[0], AttributePath{PathStep::Attr("name")});
    if (std::string(c.what) == "no change") EXPECT_EQ(r.planned, prior);
  }
}

TEST_F(PlanTest, DestroyPlansNull) {
  Value prior = Obj({{"name", Value::String("a")}});
  EXPECT_TRUE(PlanChange(schema, prior, Value::Null(type), Value::Null(type)).planned.IsNull());
}

TEST(ValidateTest, ValidatorsRunOnKnownValuesWithTheirPath) {
  Block schema = Schema_();
  Type type = schema.ObjectType();
  Type entry = schema.Find("entries")->ValueTypeOf().Elem();
  auto entries = [&](int n) {
    Value::List l;
    for (int i = 0; i < n; ++i) l.push_back(Value::ObjectOf(entry, {{"k", Value::Int(i)}}));
    return Value::SetOf(entry, l);
  };
  struct Case {
    Value::Map config;
    std::vector<std::string> summaries;
  } cases[] = {
      {{{"mode", Value::String("AUTO")}}, {}},
      {{{"mode", Value::String("auto")}}, {"Invalid mode"}},
      {{{"mode", Value::Unknown(Type::String())}}, {}},
      {{{"entries", entries(3)}}, {"Too many list items"}},
      {{{"entries", entries(2)}, {"mode", Value::String("X")}}, {"Invalid mode"}},
  };
  for (const auto& c : cases) {
    Diagnostics diags = ValidateConfig(schema, Value::ObjectOf(type, c.config));
    std::vector<std::string> got;
    for (const auto& d : diags) got.push_back(d.summary);
    EXPECT_EQ(got, c.summaries);
    for (const auto& d : diags) {
      if (d.summary == "Invalid mode") {
        EXPECT_EQ(d.detail, "Must be one of: AUTO, MANUAL");
        EXPECT_EQ(d.path, AttributePath{PathStep::Attr("mode")});
      }
    }
  }
}

// A resource whose callbacks do what each case needs.
struct ApplyTest : Fixture {
  Resource res;
  std::string create_id = "new-id";
  Diagnostics create_diags, update_diags, delete_diags, read_diags;
  json write_name;
  bool clear_id_on_read = false;
  void SetUp() override {
    res.create = [this](const ContextPtr&, ResourceData& d, const std::any&) {
      if (!create_id.empty()) d.SetId(create_id);
      (void)d.Set("digest", "computed");
      if (!write_name.is_null()) (void)d.Set("name", write_name);
      return create_diags;
    };
    res.update = [this](const ContextPtr&, ResourceData&, const std::any&) { return update_diags; };
    res.del = [this](const ContextPtr&, ResourceData&, const std::any&) { return delete_diags; };
    res.read = [this](const ContextPtr&, ResourceData& d, const std::any&) {
      if (clear_id_on_read) d.SetId("");
      (void)d.Set("note", "remote");
      return read_diags;
    };
  }
  Value Planned() const {
    return Obj({{"name", Value::String("a")}, {"mode", Value::String("AUTO")}, {"ttl", Value::Int(3600)},
                {"digest", Value::Unknown(Type::String())}, {"id", Value::Unknown(Type::String())},
                {"entries", Entries({})}});
  }
};

TEST_F(ApplyTest, CreateFillsUnknownsAndKeepsPlannedValues) {
  write_name = "A";  // the remote end normalised the name
  StateResult r = ApplyChange(res, schema, Context::Background(), {}, Value::Null(type), Planned());
  EXPECT_FALSE(HasError(r.diags));
  EXPECT_TRUE(r.state.IsWhollyKnown());
  EXPECT_EQ(*r.state.Attr("id"), Value::String("new-id"));
  EXPECT_EQ(*r.state.Attr("digest"), Value::String("computed"));
  EXPECT_EQ(*r.state.Attr("name"), Value::String("a")) << "known planned values come back unchanged";
}

TEST_F(ApplyTest, UnwrittenUnknownsBecomeNull) {
  res.create = [](const ContextPtr&, ResourceData& d, const std::any&) {
    d.SetId("x");
    return Diagnostics{};
  };
  StateResult r = ApplyChange(res, schema, Context::Background(), {}, Value::Null(type), Planned());
  EXPECT_TRUE(r.state.IsWhollyKnown());
  EXPECT_TRUE(r.state.Attr("digest")->IsNull());
}

TEST_F(ApplyTest, CreateWithoutIdYieldsNoResource) {
  create_id = "";
  StateResult r = ApplyChange(res, schema, Context::Background(), {}, Value::Null(type), Planned());
  EXPECT_TRUE(r.state.IsNull());
  create_diags = {ErrorDiag("Could not create")};
  r = ApplyChange(res, schema, Context::Background(), {}, Value::Null(type), Planned());
  EXPECT_TRUE(r.state.IsNull());
  EXPECT_TRUE(HasError(r.diags));
}

TEST_F(ApplyTest, FailedUpdateKeepsPriorAndFailedDeleteKeepsResource) {
  Value prior = Obj({{"name", Value::String("a")}, {"id", Value::String("i")}, {"ttl", Value::Int(1)},
                     {"entries", Entries({})}});
  Value planned = prior;
  planned.SetAttr("ttl", Value::Int(2));
  update_diags = {ErrorDiag("Could not update")};
  StateResult r = ApplyChange(res, schema, Context::Background(), {}, prior, planned);
  EXPECT_EQ(r.state, prior);

  update_diags.clear();
  r = ApplyChange(res, schema, Context::Background(), {}, prior, planned);
  EXPECT_EQ(*r.state.Attr("ttl"), Value::Int(2));

  delete_diags = {ErrorDiag("Could not delete")};
  r = ApplyChange(res, schema, Context::Background(), {}, prior, Value::Null(type));
  EXPECT_EQ(r.state, prior);
  delete_diags.clear();
  r = ApplyChange(res, schema, Context::Background(), {}, prior, Value::Null(type));
  EXPECT_TRUE(r.state.IsNull());
}

TEST_F(ApplyTest, ReadOutcomes) {
  Value current = Obj({{"name", Value::String("a")}, {"id", Value::String("i")}, {"entries", Entries({})}});
  StateResult r = ReadResource(res, schema, Context::Background(), {}, current);
  EXPECT_EQ(*r.state.Attr("note"), Value::String("remote"));

  read_diags = {ErrorDiag("Could not read")};
  r = ReadResource(res, schema, Context::Background(), {}, current);
  EXPECT_EQ(r.state, current) << "a failed read leaves the prior state";

  read_diags.clear();
  clear_id_on_read = true;
  r = ReadResource(res, schema, Context::Background(), {}, current);
  EXPECT_TRUE(r.state.IsNull()) << "a cleared ID removes the resource";
}

TEST_F(ApplyTest, ImportPassthroughAndMissingImporter) {
  ImportResult r = ImportResource(res, schema, Context::Background(), {}, "imp");
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "Resource Import Not Implemented");

  res.importer = ImportStatePassthrough();
  r = ImportResource(res, schema, Context::Background(), {}, "imp");
  ASSERT_EQ(r.states.size(), 1u);
  EXPECT_EQ(*r.states[0].Attr("id"), Value::String("imp"));
  EXPECT_TRUE(r.states[0].Attr("name")->IsNull());
  EXPECT_EQ(*r.states[0].Attr("entries"), Entries({})) << "blocks are empty, never null";

  res.importer = [](const ContextPtr&, ResourceData&, const std::any&)
      -> Result<std::vector<ResourceData>, std::string> { return MakeUnexpected(std::string("bad id")); };
  r = ImportResource(res, schema, Context::Background(), {}, "imp");
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "bad id");
}

// A data source with a required key, an optional filter, an optional and computed
// attribute and a computed one; its read does what each case needs.
struct DataSourceTest : ::testing::Test {
  Block schema = WithImplicitId(Block{
      {"name", Schema::String().Required()},
      {"filter", Schema::String().Optional()},
      {"region", Schema::String().Optional().Computed()},
      {"found", Schema::ListOfBlocks(Block{{"k", Schema::Int().Computed()}}).Computed()},
  });
  Type type = schema.ObjectType();
  DataSource ds;
  int reads = 0;
  Diagnostics read_diags;
  std::string id = "the-id";
  void SetUp() override {
    ds.read = [this](const ContextPtr&, ResourceData& d, const std::any&) {
      ++reads;
      (void)d.Set("name", "NAME");  // the remote end's spelling of what was asked for
      (void)d.Set("region", "eu");
      (void)d.Set("found", json::array({{{"k", 1}}, {{"k", 2}}}));
      d.SetId(id);
      return read_diags;
    };
  }
  Value Config(Value region) const {
    return Value::ObjectOf(type, {{"name", Value::String("name")},
                                  {"filter", Value::Null(Type::String())},
                                  {"region", std::move(region)},
                                  {"id", Value::Null(Type::String())},
                                  {"found", Value::Null(schema.Find("found")->ValueTypeOf())}});
  }
};

TEST_F(DataSourceTest, ReadFillsComputedAndKeepsConfiguredValues) {
  StateResult r = ReadDataSource(ds, schema, Context::Background(), {}, Config(Value::Null(Type::String())));
  ASSERT_FALSE(HasError(r.diags));
  EXPECT_TRUE(r.state.IsWhollyKnown());
  EXPECT_EQ(*r.state.Attr("id"), Value::String("the-id"));
  EXPECT_EQ(*r.state.Attr("name"), Value::String("name")) << "the configured value stays";
  EXPECT_EQ(*r.state.Attr("region"), Value::String("eu")) << "null in the configuration: computed";
  EXPECT_EQ(r.state.Attr("found")->Length(), 2u);
  EXPECT_TRUE(r.state.Attr("filter")->IsNull());

  r = ReadDataSource(ds, schema, Context::Background(), {}, Config(Value::String("us")));
  EXPECT_EQ(*r.state.Attr("region"), Value::String("us")) << "set in the configuration: kept";
}

TEST_F(DataSourceTest, UnknownConfigurationIsNotReadAndLeavesComputedUnknown) {
  Value config = Config(Value::Null(Type::String()));
  config.SetAttr("name", Value::Unknown(Type::String()));
  StateResult r = ReadDataSource(ds, schema, Context::Background(), {}, config);
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(r.diags.empty());
  EXPECT_FALSE(r.state.Attr("name")->IsKnown());
  EXPECT_FALSE(r.state.Attr("region")->IsKnown());
  EXPECT_FALSE(r.state.Attr("found")->IsKnown());
  EXPECT_FALSE(r.state.Attr("id")->IsKnown());
  EXPECT_TRUE(r.state.Attr("filter")->IsNull()) << "not computed: stays as configured";
}

TEST_F(DataSourceTest, FailedReadAndReadWithoutIdAreErrors) {
  Value config = Config(Value::Null(Type::String()));
  read_diags = {ErrorDiag("Thing not found")};
  StateResult r = ReadDataSource(ds, schema, Context::Background(), {}, config);
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "Thing not found");
  EXPECT_EQ(r.state, config);

  read_diags.clear();
  id = "";
  r = ReadDataSource(ds, schema, Context::Background(), {}, config);
  ASSERT_EQ(r.diags.size(), 1u);
  EXPECT_EQ(r.diags[0].summary, "Data source read set no ID");
}

TEST(UpgradeTest, DropsStaleAttributesAndFillsMissingOnes) {
  Block schema = Schema_();
  StateResult r = UpgradeState(schema, R"({"name":"a","removed_attr":1,"ttl":60,"entries":null})");
  ASSERT_FALSE(HasError(r.diags)) << r.diags[0].detail;
  EXPECT_EQ(*r.state.Attr("name"), Value::String("a"));
  EXPECT_EQ(*r.state.Attr("ttl"), Value::Int(60));
  EXPECT_TRUE(r.state.Attr("mode")->IsNull());
  EXPECT_EQ(r.state.Attr("entries")->Length(), 0u);
  EXPECT_FALSE(r.state.Attr("entries")->IsNull());

  for (const char* bad : {"{", "[]", R"({"name":5})", "\xff"}) {
    EXPECT_TRUE(HasError(UpgradeState(schema, bad).diags)) << bad;
  }
}

}  // namespace
}  // namespace tfplugin::server

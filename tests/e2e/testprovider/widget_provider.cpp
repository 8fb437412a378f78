#include "widget_provider.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace testprovider {

namespace {

using nlohmann::json;
using tfplugin::ContextPtr;
using tfplugin::Diagnostics;
using tfplugin::ErrorDiag;
using tfplugin::ResourceData;
using tfplugin::Schema;
using tfplugin::Value;
using tfplugin::ValueType;

struct Store {
  std::filesystem::path dir;
  std::filesystem::path PathOf(const std::string& id) const { return dir / (id + ".json"); }
};

std::shared_ptr<Store> StoreOf(const std::any& meta) {
  auto p = std::any_cast<std::shared_ptr<Store>>(&meta);
  return p ? *p : nullptr;
}

json ToJson(const ResourceData& d) {
  json rules = json::array();
  for (const auto& b : d.GetBlocks("rule")) {
    rules.push_back({{"port", b.Attr("port")->AsNumber().TruncatedInt()},
                     {"proto", b.Attr("proto")->AsString()}});
  }
  return {{"name", d.GetString("name")},   {"size", d.GetInt("size")},
          {"mode", d.GetString("mode")},   {"labels", d.GetStringMap("labels")},
          {"tags", d.GetStringList("tags")}, {"secret", d.GetString("secret")},
          {"rule", rules}};
}

Diagnostics Write(const Store& s, const std::string& id, const json& j) {
  std::ofstream out(s.PathOf(id));
  out << j.dump();
  if (!out) return {ErrorDiag("Could not write widget", s.PathOf(id).string())};
  return {};
}

Diagnostics Create(const ContextPtr&, ResourceData& d, const std::any& meta) {
  auto s = StoreOf(meta);
  if (!s) return {ErrorDiag("Provider not configured")};
  std::string id = d.GetString("name");
  if (id == "refuse") return {ErrorDiag("Could not create widget", "the name is refused")};
  static std::atomic<int> serial{0};
  json j = ToJson(d);
  j["serial"] = "s-" + std::to_string(++serial) + "-" + std::to_string(::getpid());
  if (auto diags = Write(*s, id, j); !diags.empty()) return diags;
  d.SetId(id);
  (void)d.Set("serial", j["serial"]);
  return {};
}

Diagnostics Read(const ContextPtr&, ResourceData& d, const std::any& meta) {
  auto s = StoreOf(meta);
  if (!s) return {ErrorDiag("Provider not configured")};
  std::ifstream in(s->PathOf(d.Id()));
  if (!in) {
    d.SetId("");  // gone
    return {};
  }
  json j = json::parse(in, nullptr, false);
  if (j.is_discarded()) return {ErrorDiag("Could not read widget", "corrupt file")};
  for (const char* k : {"name", "size", "mode", "labels", "tags", "secret", "rule", "serial"}) {
    (void)d.Set(k, j.value(k, json()));
  }
  return {};
}

Diagnostics Update(const ContextPtr&, ResourceData& d, const std::any& meta) {
  auto s = StoreOf(meta);
  if (!s) return {ErrorDiag("Provider not configured")};
  std::ifstream in(s->PathOf(d.Id()));
  json old = json::parse(in, nullptr, false);
  json j = ToJson(d);
  j["serial"] = old.is_object() ? old.value("serial", "") : "";
  return Write(*s, d.Id(), j);
}

Diagnostics Delete(const ContextPtr&, ResourceData& d, const std::any& meta) {
  auto s = StoreOf(meta);
  if (!s) return {ErrorDiag("Provider not configured")};
  std::error_code ec;
  std::filesystem::remove(s->PathOf(d.Id()), ec);
  if (ec) return {ErrorDiag("Could not delete widget", ec.message())};
  return {};
}

tfplugin::Resource Widget() {
  tfplugin::Resource r;
  r.schema = {
      {"name", Schema::String().Required().ForceNew().Description("Name, and ID, of the widget")},
      {"size", Schema::Int().Optional().Default(Value::Int(3)).Description("Size")},
      {"mode", Schema::String()
                   .Optional()
                   .Default(Value::String("fast"))
                   .Validate(tfplugin::ValidateStringInList({"fast", "slow"}, "Invalid mode"))},
      {"labels", Schema::MapOf(ValueType::String).Optional()},
      {"tags", Schema::SetOf(ValueType::String).Optional()},
      {"secret", Schema::String().Optional().Sensitive()},
      {"serial", Schema::String().Computed()},
      {"rule", Schema::SetOfBlocks({{"port", Schema::Int().Required()},
                                    {"proto", Schema::String().Required()}})
                   .Optional()
                   .MaxItems(3)},
  };
  r.create = Create;
  r.read = Read;
  r.update = Update;
  r.del = Delete;
  r.importer = tfplugin::ImportStatePassthrough();
  return r;
}

}  // namespace

std::shared_ptr<tfplugin::Provider> WidgetProvider() {
  auto p = std::make_shared<tfplugin::Provider>();
  p->schema = {
      {"store_dir", Schema::String().Required()},
      {"token", Schema::String().Optional().Sensitive()},
  };
  p->resources.emplace("testfw_widget", Widget());
  p->configure = [](const ContextPtr&, ResourceData& d) -> std::pair<std::any, Diagnostics> {
    if (d.GetString("token") == "bad") {
      return {std::any(), {ErrorDiag("Could not configure", "token refused")}};
    }
    auto s = std::make_shared<Store>();
    s->dir = d.GetString("store_dir");
    if (!std::filesystem::is_directory(s->dir)) {
      return {std::any(), {ErrorDiag("Could not configure", "store_dir is not a directory")}};
    }
    return {std::any(s), {}};
  };
  return p;
}

}  // namespace testprovider

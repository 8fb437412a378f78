// Stored state as Terraform hands it to UpgradeResourceState (RawState.json), and JSON
// values in general. Input: a selector byte, then
//   even selector: the raw state of one of the provider's resource types (selector / 2,
//     modulo their number, in name order), upgraded by the UpgradeResourceState method
//     of the gRPC service, as the host's call reaches it;
//   odd selector: a type (fuzz_type.h) and a JSON value decoded against it, dropping
//     unknown object keys as stored state does when selector bit 1 is set.
// Properties: what decodes has its type and goes back through both wire forms unchanged;
// an upgraded state has every block list present, its diagnostics are UTF-8 (the host's
// protobuf decoder refuses anything else), and written back as JSON it upgrades to itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_type.h"
#include "tfplugin/json_codec.h"
#include "tfplugin/log.h"
#include "tfplugin/msgpack_codec.h"
#include "tfplugin/server/provider_service.h"
#include "value_checks.h"
#include "zarvo/internal/api/utf8.h"
#include "zarvo/provider.h"

namespace {

using tfplugin::Block;
using tfplugin::Type;
using tfplugin::Value;

struct ResourceTypeSchema {
  std::string name;
  Block schema;  // as the service sees it, with the implicit "id"
};

struct Provider {
  std::unique_ptr<tfplugin::server::ProviderService> service;
  std::vector<ResourceTypeSchema> types;
};

const Provider& TheProvider() {
  static const Provider* provider = [] {
    auto* p = new Provider;
    auto definition = zarvo::Provider();
    for (const auto& [name, resource] : definition->resources) {
      p->types.push_back({name, tfplugin::WithImplicitId(resource.schema)});
    }
    p->service = std::make_unique<tfplugin::server::ProviderService>(std::move(definition));
    return p;
  }();
  return *provider;
}

std::string Show(const Value& v) { return zarvo_fuzz::Printable(v.DebugString(), 2048); }

// The host requires every list or set of blocks to be present, if empty, in each object.
void CheckBlocksPresent(const Block& schema, const Value& v) {
  if (v.IsNull() || !v.IsKnown()) return;
  for (const auto& [name, s] : schema.attributes) {
    if (!s.elem_block) continue;
    Value blocks = *v.Attr(name);
    FUZZ_CHECK(!blocks.IsNull(), "block list \"" + name + "\" is null in " + Show(v));
    for (const auto& element : blocks.Elements()) CheckBlocksPresent(*s.elem_block, element);
  }
}

struct Upgrade {
  tfplugin5::UpgradeResourceState::Response response;
  bool ok = false;
};

Upgrade UpgradeThroughService(const std::string& type_name, std::string_view raw_json) {
  tfplugin5::UpgradeResourceState::Request request;
  request.set_type_name(type_name);
  request.mutable_raw_state()->set_json(std::string(raw_json));
  Upgrade out;
  (void)TheProvider().service->UpgradeResourceState(nullptr, &request, &out.response);
  out.ok = true;
  for (const auto& d : out.response.diagnostics()) {
    FUZZ_CHECK(d.summary() != "Internal provider error",
               "an exception escaped the upgrade: " + d.detail());
    FUZZ_CHECK(zarvo::internal::api::IsValidUtf8(d.summary()) &&
                   zarvo::internal::api::IsValidUtf8(d.detail()),
               "diagnostic is not UTF-8: " + zarvo_fuzz::Printable(d.summary()) + ": " +
                   zarvo_fuzz::Printable(d.detail()));
    if (d.severity() == tfplugin5::Diagnostic::ERROR) out.ok = false;
  }
  return out;
}

void FuzzStoredState(const ResourceTypeSchema& type, std::string_view raw_json) {
  Upgrade first = UpgradeThroughService(type.name, raw_json);
  if (!first.ok) return;
  const std::string& bytes = first.response.upgraded_state().msgpack();
  const Type object_type = type.schema.ObjectType();
  auto state = tfplugin::msgpack_codec::Decode(bytes, object_type);
  FUZZ_CHECK(state.has_value(), "the upgraded state " + zarvo_fuzz::Printable(bytes) +
                                    " does not decode: " + state.error());
  FUZZ_CHECK(state->IsWhollyKnown(), "JSON state upgraded to unknowns: " + Show(*state));
  zarvo_fuzz::CheckValueType(*state, object_type);
  CheckBlocksPresent(type.schema, *state);
  zarvo_fuzz::CheckMsgpackRoundTrip(*state, object_type);
  zarvo_fuzz::CheckJsonRoundTrip(*state, object_type);

  // The state Terraform stores after this run is this value as JSON; the next run must
  // upgrade it to the same value, or every plan would show a change.
  auto stored = tfplugin::json_codec::Encode(*state);
  if (!stored) return;  // an infinite number; CheckJsonRoundTrip made sure that is why
  Upgrade second = UpgradeThroughService(type.name, *stored);
  FUZZ_CHECK(second.ok,
             "the stored state " + zarvo_fuzz::Printable(*stored) + " no longer upgrades");
  FUZZ_CHECK(second.response.upgraded_state().msgpack() == bytes,
             "the stored state " + zarvo_fuzz::Printable(*stored) + " upgrades to " +
                 zarvo_fuzz::Printable(second.response.upgraded_state().msgpack()) +
                 "\n  instead of " + zarvo_fuzz::Printable(bytes));
}

void FuzzJsonValue(zarvo_fuzz::ByteReader& in, bool ignore_unknown_attributes) {
  Type type = zarvo_fuzz::ReadType(in);
  tfplugin::json_codec::DecodeOptions options;
  options.ignore_unknown_attributes = ignore_unknown_attributes;
  auto value = tfplugin::json_codec::Decode(in.Rest(), type, options);
  if (!value) return;
  FUZZ_CHECK(value->IsWhollyKnown(), "JSON decoded to unknowns: " + Show(*value));
  zarvo_fuzz::CheckValueType(*value, type);
  zarvo_fuzz::CheckMsgpackRoundTrip(*value, type);
  zarvo_fuzz::CheckJsonRoundTrip(*value, type);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Decoding failures are logged as well as returned; the log would drown the fuzzer's.
  tfplugin::log::SetSinkForTesting([](std::string_view) {});
  (void)TheProvider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarvo_fuzz::ByteReader in(data, size);
  uint8_t selector = in.Next();
  if (selector % 2 == 0) {
    const auto& types = TheProvider().types;
    FuzzStoredState(types[(selector / 2) % types.size()], in.Rest());
  } else {
    FuzzJsonValue(in, (selector & 2) != 0);
  }
  return 0;
}

// Cost of turning a resource's wire value into a Value and back, which every plan, apply
// and read pays at least twice per instance.
#include <benchmark/benchmark.h>

#include <string>

#include "tfplugin/json_codec.h"
#include "tfplugin/msgpack_codec.h"
#include "tfplugin/value.h"

namespace {

using tfplugin::Type;
using tfplugin::Value;

// Element type of the "records" set; DomainValue builds each record against this same type, so the
// values agree with the schema that Decode is given.
Type RecordType() {
  return Type::Object({{"name", Type::String()},
                       {"type", Type::String()},
                       {"value", Type::String()},
                       {"ttl", Type::Number()},
                       {"priority", Type::Number()}});
}

Type ContactType() { return Type::Object({{"role", Type::String()}, {"handle", Type::String()}}); }

// A registered domain with its settings, contacts, DNS records and labels: fifteen
// attributes, two nested block collections and a map.
Type DomainType() {
  return Type::Object({
      {"id", Type::String()},
      {"name", Type::String()},
      {"status", Type::String()},
      {"auto_renew", Type::Bool()},
      {"transfer_lock", Type::Bool()},
      {"privacy", Type::Bool()},
      {"period", Type::Number()},
      {"created_at", Type::String()},
      {"expires_at", Type::String()},
      {"registrant", Type::String()},
      {"nameservers", Type::List(Type::String())},
      {"dnssec_keys", Type::Set(Type::String())},
      {"tags", Type::Map(Type::String())},
      {"contacts", Type::List(ContactType())},
      {"records", Type::Set(RecordType())},
  });
}

// Builds one instance of DomainType with 12 records, 4 contacts, 5 tags, 3 nameservers and 2
// DNSSEC keys, so every attribute kind in the schema appears in the wire bytes.
Value DomainValue() {
  const Type s = Type::String();
  Value::List records;
  // Each record's name carries its index, so the 12 records differ from each other and the set
  // keeps them all.
  for (int i = 0; i < 12; ++i) {
    // The type is "A" when i % 3 == 0 (i = 0, 3, 6, 9) and "CNAME" otherwise. The priority is 10
    // when i % 4 == 0 (i = 0, 4, 8) and a typed null otherwise, so the codecs also handle nulls
    // inside nested objects.
    records.push_back(Value::ObjectOf(
        RecordType(), {{"name", Value::String("host" + std::to_string(i))},
                       {"type", Value::String(i % 3 == 0 ? "A" : "CNAME")},
                       {"value", Value::String("target-" + std::to_string(i) + ".example.net")},
                       {"ttl", Value::Int(3600)},
                       {"priority", i % 4 == 0 ? Value::Int(10) : Value::Null(Type::Number())}}));
  }
  Value::List contacts;
  for (const char* role : {"owner", "admin", "tech", "billing"}) {
    contacts.push_back(Value::ObjectOf(
        ContactType(), {{"role", Value::String(role)},
                        {"handle", Value::String(std::string("H-") + role + "-4411")}}));
  }
  // The five keys are distinct, so each emplace adds an entry and the map holds all five.
  Value::Map tags;
  for (const char* k : {"env", "team", "cost_center", "owner", "managed_by"}) {
    tags.emplace(k, Value::String(std::string(k) + "-value"));
  }
  // The collections are moved in here, so the local tags, contacts and records must not be used
  // after this call.
  return Value::ObjectOf(
      DomainType(),
      {{"id", Value::String("dom-0001934")},
       {"name", Value::String("example-shop.test")},
       {"status", Value::String("active")},
       {"auto_renew", Value::Bool(true)},
       {"transfer_lock", Value::Bool(true)},
       {"privacy", Value::Bool(false)},
       {"period", Value::Int(1)},
       {"created_at", Value::String("2024-03-01T10:00:00Z")},
       {"expires_at", Value::String("2026-03-01T10:00:00Z")},
       {"registrant", Value::String("H-owner-4411")},
       {"nameservers",
        Value::ListOf(s, {Value::String("ns1.example.net"), Value::String("ns2.example.net"),
                          Value::String("ns3.example.org")})},
       {"dnssec_keys",
        Value::SetOf(s, {Value::String("257 3 13 mdsswUyr3DPW132mOi8V9xESWE8jTo0d"),
                         Value::String("256 3 13 oJMRESz5E4gYzS/q6XDrvU1qMPYIjCWz")})},
       {"tags", Value::MapOf(s, std::move(tags))},
       {"contacts", Value::ListOf(ContactType(), std::move(contacts))},
       {"records", Value::SetOf(RecordType(), std::move(records))}});
}

void BM_MsgpackDecodeEncode(benchmark::State& state) {
  // The wire bytes are produced once, outside the timed loop. Each iteration then pays a full
  // decode against the schema type and a re-encode, which is the round trip a read or apply makes.
  const Type t = DomainType();
  const std::string bytes = tfplugin::msgpack_codec::Encode(DomainValue());
  for (auto _ : state) {
    auto v = tfplugin::msgpack_codec::Decode(bytes, t);
    if (!v) state.SkipWithError(v.error().c_str());
    std::string out = tfplugin::msgpack_codec::Encode(*v);
    benchmark::DoNotOptimize(out);
  }
  // The byte count is the size of the msgpack input for each iteration, so the reported rate is in
  // encoded bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MsgpackDecodeEncode);

// Decode alone; DoNotOptimize keeps the decoded result from being discarded.
void BM_MsgpackDecode(benchmark::State& state) {
  const Type t = DomainType();
  const std::string bytes = tfplugin::msgpack_codec::Encode(DomainValue());
  for (auto _ : state) {
    auto v = tfplugin::msgpack_codec::Decode(bytes, t);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MsgpackDecode);

// Encode alone, starting from a prebuilt Value. No byte count is set here, so only the time per
// encode is reported.
void BM_MsgpackEncode(benchmark::State& state) {
  const Value v = DomainValue();
  for (auto _ : state) {
    std::string out = tfplugin::msgpack_codec::Encode(v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MsgpackEncode);

// Same round trip with the JSON codec. Its Encode result is dereferenced both when the input text
// is built and in the loop.
void BM_JsonDecodeEncode(benchmark::State& state) {
  const Type t = DomainType();
  const std::string text = *tfplugin::json_codec::Encode(DomainValue());
  for (auto _ : state) {
    auto v = tfplugin::json_codec::Decode(text, t);
    if (!v) state.SkipWithError(v.error().c_str());
    auto out = tfplugin::json_codec::Encode(*v);
    benchmark::DoNotOptimize(out);
  }
  // The rate counts the JSON text length, which is a different byte size from the msgpack encoding
  // of the same value.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonDecodeEncode);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();

// The JSON form of values: DynamicValue.json, which the host may send instead of msgpack,
// and RawState.json, the attributes of an instance exactly as the state file stores them.
// JSON has no way to say "unknown", so it only carries wholly known values.
#pragma once

#include <string>
#include <string_view>

#include "tfplugin/result.h"
#include "tfplugin/value.h"

namespace tfplugin::json_codec {

// Values nested deeper than this are rejected rather than walked.
inline constexpr int kMaxDepth = 64;

struct DecodeOptions {
  // Skip object keys the type does not have instead of failing. Stored state keeps the
  // attributes of the schema that wrote it, which may since have been removed.
  bool ignore_unknown_attributes = false;
};

// Reads one value of `type`. A key missing from an object means null; numbers may also be
// given as decimal strings. Errors name the path, e.g. "at .ports[1]: expected number, got
// bool".
Result<Value, std::string> Decode(std::string_view json, const Type& type,
                                  const DecodeOptions& opts = {});

// Compact JSON of a wholly known value, object keys in name order. Fails on an unknown
// value, an infinite number or a string that is not UTF-8, none of which JSON can hold.
Result<std::string, std::string> Encode(const Value& v);

}  // namespace tfplugin::json_codec

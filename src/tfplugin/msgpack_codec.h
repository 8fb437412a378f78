// The msgpack form of values, as DynamicValue.msgpack carries them between Terraform and
// the provider. Decoding is driven by the expected type: the bytes alone cannot tell a
// list from a set, or a map from an object.
#pragma once

#include <string>
#include <string_view>

#include "tfplugin/result.h"
#include "tfplugin/value.h"

namespace tfplugin::msgpack_codec {

// Values nested deeper than this are rejected rather than walked.
inline constexpr int kMaxDepth = 64;

// Reads one value of `type` from `bytes`, which must hold exactly that value. nil is null
// and any extension value is unknown, at every level. Numbers may come as integers of any
// width, floats or decimal strings; objects must carry every attribute exactly once.
// Errors name the offending path, e.g. "at .contacts[0].admin: expected number, got string".
Result<Value, std::string> Decode(std::string_view bytes, const Type& type);

// Writes `v` in the compact form the host writes: unknown as ext type 0, integers in the
// smallest encoding, other numbers as float64, object attributes sorted by name. The same
// value always gives the same bytes.
std::string Encode(const Value& v);

}  // namespace tfplugin::msgpack_codec

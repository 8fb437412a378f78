// Properties that every decoded value must have, whichever decoder produced it: it has the
// type it was decoded against, and both wire forms carry it back unchanged. Each check
// aborts (FUZZ_CHECK) with the value and the bytes involved when it fails.
#pragma once

#include <string_view>

#include "tfplugin/value.h"

namespace zarvo_fuzz {

// The value is of `type`: its own type, recursively through elements and attributes, so
// that a decoder cannot hand on a value that the encoders would misread.
void CheckValueType(const tfplugin::Value& v, const tfplugin::Type& type);

// msgpack_codec::Encode(v) decodes against `type` to a value equal to `v`, and encodes
// again to the same bytes: the encoding is canonical, as the host relies on.
void CheckMsgpackRoundTrip(const tfplugin::Value& v, const tfplugin::Type& type);

// A wholly known value whose strings are UTF-8 and whose numbers are finite encodes as
// JSON, and that JSON decodes (strictly) to an equal value that encodes to the same text.
// Values JSON cannot hold must fail to encode rather than produce a wrong text.
void CheckJsonRoundTrip(const tfplugin::Value& v, const tfplugin::Type& type);

}  // namespace zarvo_fuzz

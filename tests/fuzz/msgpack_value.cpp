// msgpack values as the host sends them in DynamicValue.msgpack, against every shape of
// type: whatever decodes has the type it was decoded against, and goes back through both
// wire forms unchanged. Input: a type (fuzz_type.h), then the msgpack bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_type.h"
#include "tfplugin/msgpack_codec.h"
#include "value_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarvo_fuzz::ByteReader in(data, size);
  tfplugin::Type type = zarvo_fuzz::ReadType(in);
  auto value = tfplugin::msgpack_codec::Decode(in.Rest(), type);
  if (!value) return 0;
  zarvo_fuzz::CheckValueType(*value, type);
  zarvo_fuzz::CheckMsgpackRoundTrip(*value, type);
  zarvo_fuzz::CheckJsonRoundTrip(*value, type);
  return 0;
}

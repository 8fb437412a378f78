#include "fuzz_type.h"

#include <map>
#include <string>

namespace zarvo_fuzz {

tfplugin::Type ReadType(ByteReader& in, int depth) {
  using tfplugin::Type;
  uint8_t kind = in.Next() % 7;
  if (depth >= kMaxTypeDepth) kind %= 3;
  switch (kind) {
    case 0:
      return Type::String();
    case 1:
      return Type::Number();
    case 2:
      return Type::Bool();
    case 3:
      return Type::List(ReadType(in, depth + 1));
    case 4:
      return Type::Set(ReadType(in, depth + 1));
    case 5:
      return Type::Map(ReadType(in, depth + 1));
    default: {
      std::map<std::string, Type> attrs;
      int count = in.Next() % 16;
      for (int i = 0; i < count; ++i) {
        std::string name(in.Take(in.Next() % 32));
        // A repeated name keeps its first type, as a schema cannot declare one twice.
        attrs.emplace(std::move(name), ReadType(in, depth + 1));
      }
      return Type::Object(std::move(attrs));
    }
  }
}

}  // namespace zarvo_fuzz

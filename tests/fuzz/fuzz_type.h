// Terraform types read from the leading bytes of a fuzz input, so that one target covers
// every shape of type the codecs walk (primitives, collections, objects, nesting) and the
// fuzzer can grow the type and the value together.
//
// Layout: one byte per type, its value modulo 7 picking string, number, bool, list, set,
// map or object. A list, set or map is followed by its element type; an object by a count
// byte (modulo 16) and, per attribute, a name length byte (modulo 32), the name and the
// attribute's type. A missing byte reads as 0 (string). Below kMaxTypeDepth levels only
// primitives are read, which keeps the types small enough to be worth decoding into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tfplugin/value.h"

namespace zarvo_fuzz {

inline constexpr int kMaxTypeDepth = 5;

// A cursor over the fuzz input.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data), size) {}

  // The next byte; 0 once the input is used up.
  uint8_t Next() { return pos_ < data_.size() ? static_cast<uint8_t>(data_[pos_++]) : 0; }
  // Up to `n` bytes.
  std::string_view Take(size_t n) {
    std::string_view out = data_.substr(pos_, n);
    pos_ += out.size();
    return out;
  }
  // What has not been read yet.
  std::string_view Rest() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

tfplugin::Type ReadType(ByteReader& in, int depth = 0);

}  // namespace zarvo_fuzz

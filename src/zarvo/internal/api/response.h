// One decoded reply of the registrar: a JSON object read as a map from member name to a
// JSON value. Every number is held as a double, whatever its text looked like, so that
// callers see 1000 and 1000.0 alike and compare result codes as numbers.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

// Diagnostics quote replies whole up to this many bytes.
inline constexpr size_t kMaxQuotedReply = 64 * 1024;

class Response {
 public:
  // An empty reply (no members), as a body of JSON null decodes.
  Response();
  // A reply holding the members of `object` (which must be a JSON object, else the reply
  // is empty), its numbers turned into doubles.
  explicit Response(nlohmann::json object);

  // Decodes a reply body. The body must be one JSON object or the literal null; when a
  // member name occurs twice the later value wins. Bytes of invalid UTF-8 inside texts
  // read as U+FFFD. A list, text, number or boolean at the top fails to decode, as does
  // anything that is not JSON.
  static Result<Response> Decode(std::string_view body);

  // All members, as a JSON object.
  const nlohmann::json& Members() const { return members_; }
  // The member `name`, or JSON null when it is absent.
  const nlohmann::json& operator[](std::string_view name) const;
  bool Contains(std::string_view name) const;

  // The result code, the "code" member. NaN when the member is missing or not a number:
  // NaN equals no number, so a caller that tests for 1000, 1001 or 2200 takes its
  // mismatch path and quotes the reply.
  double Code() const;

  // The whole reply in the client's fixed JSON form, for error details. Should encoding
  // fail, the text is "could not parse error: " and the encoder's message. A text longer
  // than kMaxQuotedReply bytes is quoted by its start, "... (", its length and " bytes in
  // all)": a diagnostic is for people, and a reply of megabytes is in the log already.
  std::string ApiError() const;

 private:
  nlohmann::json members_;
};

}  // namespace zarvo::internal::api

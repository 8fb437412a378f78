// The one JSON text form that the client writes: the request envelope it posts and the
// reply it quotes in error details. The form is fixed so that the registrar, the logs and
// the tests all see the same bytes for the same value: compact, object members in
// ascending byte order of their names, the HTML-sensitive characters <, > and & and the
// JavaScript line terminators U+2028 and U+2029 escaped, each byte of invalid UTF-8
// replaced by \ufffd, and numbers in the shortest text that reads back to the same
// double (whole values below 1e21 without fraction or exponent; integers in plain
// decimal).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

// Encodes `value` in the fixed form. Fails for values that JSON cannot express: NaN and
// infinite numbers, binary values and discarded values.
Result<std::string> MarshalJson(const nlohmann::json& value);

// Appends the string as a JSON string literal: standard escapes, plus <, >, &, U+2028 and
// U+2029 as \u escapes and every byte that is not valid UTF-8 as \ufffd.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace zarvo::internal::api

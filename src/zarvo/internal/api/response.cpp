#include "zarvo/internal/api/response.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zarvo/internal/api/json_depth.h"
#include "zarvo/internal/api/json_form.h"
#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {

namespace {

void NumbersToDoubles(nlohmann::json& value) {
  if (value.is_number_integer()) {
    value = value.get<double>();
  } else if (value.is_structured()) {
    for (auto& element : value) NumbersToDoubles(element);
  }
}

// nlohmann reads the integer -0 as 0, losing its sign, while every number of a reply is a
// double and the double -0 is written back as -0: a reply quoted in a diagnostic must say
// what the registrar said. `text` with each integer -0 that the scan found spelt -0.0.
std::string WithNegativeZerosAsFloats(std::string_view text, const std::vector<size_t>& at) {
  std::string out;
  out.reserve(text.size() + 2 * at.size());
  size_t copied = 0;
  for (size_t minus : at) {
    out.append(text.substr(copied, minus + 2 - copied));
    out.append(".0");
    copied = minus + 2;
  }
  out.append(text.substr(copied));
  return out;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag is noise in
// a message meant for people.
std::string WithoutExceptionTag(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  // The parser quotes the bytes it last read, which may end inside a character.
  return ReplaceInvalidUtf8(text);
}

const char* TypeName(const nlohmann::json& value) {
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "bool";
  return value.type_name();
}

}  // namespace

Response::Response() : members_(nlohmann::json::object()) {}

Response::Response(nlohmann::json object)
    : members_(object.is_object() ? std::move(object) : nlohmann::json::object()) {
  NumbersToDoubles(members_);
}

Result<Response> Response::Decode(std::string_view body) {
  std::string replaced;
  std::string_view text = body;
  if (!IsValidUtf8(body)) {
    replaced = ReplaceInvalidUtf8(body);
    text = replaced;
  }
  JsonTextScan scan = ScanJsonText(text);
  if (scan.deepest > kMaxJsonNesting) {
    return Fail(Error("json: reply not in expected format (nested more than " +
                      std::to_string(kMaxJsonNesting) + " levels deep)"));
  }
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
    // Read again only once the text is known to parse, so that the positions in parse
    // errors are those of the reply itself.
    if (!scan.negative_zeros.empty()) {
      parsed = nlohmann::json::parse(WithNegativeZerosAsFloats(text, scan.negative_zeros));
    }
  } catch (const nlohmann::json::exception& e) {
    return Fail(Error("json: " + WithoutExceptionTag(e.what())));
  }
  if (parsed.is_null()) return Response();
  if (!parsed.is_object()) {
    return Fail(Error(std::string("json: cannot unmarshal ") + TypeName(parsed) +
                      " into a response object"));
  }
  return Response(std::move(parsed));
}

const nlohmann::json& Response::operator[](std::string_view name) const {
  static const nlohmann::json kNull;
  auto it = members_.find(name);
  return it == members_.end() ? kNull : *it;
}

bool Response::Contains(std::string_view name) const { return members_.contains(name); }

double Response::Code() const {
  const nlohmann::json& code = (*this)["code"];
  if (!code.is_number()) return std::numeric_limits<double>::quiet_NaN();
  return code.get<double>();
}

std::string Response::ApiError() const {
  auto text = MarshalJson(members_);
  if (!text) return Error::Wrap("could not parse error: %w", text.error()).Message();
  std::string& whole = text.value();
  if (whole.size() <= kMaxQuotedReply) return std::move(whole);
  // Cut before a character, never inside one: the text travels in a protocol field that
  // must hold valid UTF-8.
  size_t cut = kMaxQuotedReply;
  while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
  return whole.substr(0, cut) + "... (" + std::to_string(whole.size()) + " bytes in all)";
}

}  // namespace zarvo::internal::api

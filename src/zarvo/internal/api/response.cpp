#include "zarvo/internal/api/response.h"

#include <cmath>
#include <limits>

#include "zarvo/internal/api/json_form.h"
#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {

namespace {

// Replies nested deeper than this are refused rather than risking the stack in the
// recursive walks over the value.
constexpr int kMaxNestingDepth = 10000;

// The deepest nesting of arrays and objects in `body`, ignoring brackets inside texts.
int NestingDepth(std::string_view body) {
  int depth = 0, deepest = 0;
  bool in_text = false;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
      continue;
    }
    if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

void NumbersToDoubles(nlohmann::json& value) {
  if (value.is_number_integer()) {
    value = value.get<double>();
  } else if (value.is_structured()) {
    for (auto& element : value) NumbersToDoubles(element);
  }
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the tag is noise in
// a message meant for people.
std::string WithoutExceptionTag(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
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
  if (NestingDepth(body) > kMaxNestingDepth) {
    return Fail(Error("json: exceeded max depth"));
  }
  nlohmann::json parsed;
  try {
    if (IsValidUtf8(body)) {
      parsed = nlohmann::json::parse(body);
    } else {
      parsed = nlohmann::json::parse(ReplaceInvalidUtf8(body));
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
  return std::move(text).value();
}

}  // namespace zarvo::internal::api

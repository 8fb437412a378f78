#include "zarvo/internal/api/cookie_json.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "tfplugin/ascii.h"
#include "tfplugin/go_quote.h"
#include "zarvo/internal/api/cookie_text.h"
#include "zarvo/internal/api/json_depth.h"
#include "zarvo/internal/api/json_form.h"
#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {

namespace {

using Json = nlohmann::ordered_json;

enum class Field {
  kName,
  kValue,
  kDomain,
  kPath,
  kSecure,
  kHttpOnly,
  kPersistent,
  kHostOnly,
  kExpires,
  kCreation,
  kLastAccess,
  kUpdated,
  kCanonicalHost,
};

struct FieldKey {
  std::string_view key;
  Field field;
};

// In the order the file is written.
constexpr FieldKey kFieldKeys[] = {
    {"Name", Field::kName},
    {"Value", Field::kValue},
    {"Domain", Field::kDomain},
    {"Path", Field::kPath},
    {"Secure", Field::kSecure},
    {"HttpOnly", Field::kHttpOnly},
    {"Persistent", Field::kPersistent},
    {"HostOnly", Field::kHostOnly},
    {"Expires", Field::kExpires},
    {"Creation", Field::kCreation},
    {"LastAccess", Field::kLastAccess},
    {"Updated", Field::kUpdated},
    {"CanonicalHost", Field::kCanonicalHost},
};

const FieldKey* FindField(std::string_view key) {
  for (const auto& f : kFieldKeys) {
    if (tfplugin::EqualIgnoringAsciiCase(key, f.key)) return &f;
  }
  return nullptr;
}

std::string* TextField(CookieEntry& e, Field f) {
  switch (f) {
    case Field::kName:
      return &e.name;
    case Field::kValue:
      return &e.value;
    case Field::kDomain:
      return &e.domain;
    case Field::kPath:
      return &e.path;
    case Field::kCanonicalHost:
      return &e.canonical_host;
    default:
      return nullptr;
  }
}

bool* FlagField(CookieEntry& e, Field f) {
  switch (f) {
    case Field::kSecure:
      return &e.secure;
    case Field::kHttpOnly:
      return &e.http_only;
    case Field::kPersistent:
      return &e.persistent;
    case Field::kHostOnly:
      return &e.host_only;
    default:
      return nullptr;
  }
}

CookieTime* TimeField(CookieEntry& e, Field f) {
  switch (f) {
    case Field::kExpires:
      return &e.expires;
    case Field::kCreation:
      return &e.creation;
    case Field::kLastAccess:
      return &e.last_access;
    case Field::kUpdated:
      return &e.updated;
    default:
      return nullptr;
  }
}

// Fills one entry; the text of the first problem otherwise. A null member leaves its field
// as it is, like a missing one.
std::optional<std::string> ReadEntry(const Json& object, size_t index, CookieEntry& e) {
  auto problem = [&](std::string_view key, std::string_view what) {
    return "entry " + std::to_string(index) + ": " + tfplugin::GoQuote(key) + " " + std::string(what);
  };
  for (const auto& [key, value] : object.items()) {
    const FieldKey* f = FindField(key);
    if (!f || value.is_null()) continue;
    if (std::string* text = TextField(e, f->field)) {
      if (!value.is_string()) return problem(key, "is not a string");
      *text = value.get_ref<const std::string&>();
    } else if (bool* flag = FlagField(e, f->field)) {
      if (!value.is_boolean()) return problem(key, "is not a boolean");
      *flag = value.get<bool>();
    } else if (CookieTime* time = TimeField(e, f->field)) {
      if (!value.is_string()) return problem(key, "is not a time string");
      auto parsed = CookieTime::Parse(value.get_ref<const std::string&>());
      if (!parsed) {
        return problem(
            key, "is not an RFC 3339 time: " + tfplugin::GoQuote(value.get_ref<const std::string&>()));
      }
      *time = *parsed;
    }
  }
  return std::nullopt;
}

bool IsJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The parser's message without its "[json.exception.parse_error.101] " tag.
std::string JsonErrorText(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  // The parser quotes the bytes it last read, which may end inside a character.
  return ReplaceInvalidUtf8(text);
}

void AppendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

std::string EncodeCookieFile(const std::vector<const CookieEntry*>& entries) {
  if (entries.empty()) return "null\n";
  std::string out;
  out.reserve(entries.size() * 400);
  out += '[';
  for (size_t i = 0; i < entries.size(); ++i) {
    const CookieEntry& e = *entries[i];
    if (i > 0) out += ',';
    out += "{\"Name\":";
    AppendJsonString(out, e.name);
    out += ",\"Value\":";
    AppendJsonString(out, e.value);
    out += ",\"Domain\":";
    AppendJsonString(out, e.domain);
    out += ",\"Path\":";
    AppendJsonString(out, e.path);
    out += ",\"Secure\":";
    AppendBool(out, e.secure);
    out += ",\"HttpOnly\":";
    AppendBool(out, e.http_only);
    out += ",\"Persistent\":";
    AppendBool(out, e.persistent);
    out += ",\"HostOnly\":";
    AppendBool(out, e.host_only);
    out += ",\"Expires\":\"";
    out += e.expires.Format();
    out += "\",\"Creation\":\"";
    out += e.creation.Format();
    out += "\",\"LastAccess\":\"";
    out += e.last_access.Format();
    out += "\",\"Updated\":\"";
    out += e.updated.Format();
    out += "\",\"CanonicalHost\":";
    AppendJsonString(out, e.canonical_host);
    out += '}';
  }
  out += "]\n";
  return out;
}

Result<DecodedCookieFile> DecodeCookieFile(std::string_view text) {
  DecodedCookieFile out;
  size_t start = 0;
  while (start < text.size() && IsJsonWhitespace(text[start])) ++start;
  if (start == text.size()) return out;

  if (JsonNestingDepth(text.substr(start)) > kMaxJsonNesting) {
    out.format_problem =
        "the file nests values more than " + std::to_string(kMaxJsonNesting) + " levels deep";
    return out;
  }
  Json value;
  try {
    // Reading from a stream stops after the first complete value, so that whatever follows
    // it does not matter.
    std::istringstream in{std::string(text.substr(start))};
    in >> value;
  } catch (const nlohmann::json::parse_error& e) {
    return Fail(Error(JsonErrorText(e)));
  } catch (const nlohmann::json::exception& e) {
    // Valid JSON that nlohmann cannot hold, such as a number beyond a double's range.
    out.format_problem = JsonErrorText(e);
    return out;
  }

  if (value.is_null()) return out;
  if (!value.is_array()) {
    out.format_problem = "the file holds a JSON " + std::string(value.type_name()) +
                         ", not a list of cookie entries";
    return out;
  }
  out.entries.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    CookieEntry e;
    if (!item.is_null()) {
      if (!item.is_object()) {
        out.entries.clear();
        out.format_problem = "entry " + std::to_string(i) + " is a JSON " +
                             std::string(item.type_name()) + ", not an object";
        return out;
      }
      if (auto problem = ReadEntry(item, i, e)) {
        out.entries.clear();
        out.format_problem = std::move(*problem);
        return out;
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

}  // namespace zarvo::internal::api

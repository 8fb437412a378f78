#include "zarvo/internal/api/json_form.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "zarvo/internal/api/utf8.h"

namespace zarvo::internal::api {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, uint32_t code_unit) {
  out += "\\u";
  out += kHexDigits[(code_unit >> 12) & 0xF];
  out += kHexDigits[(code_unit >> 8) & 0xF];
  out += kHexDigits[(code_unit >> 4) & 0xF];
  out += kHexDigits[code_unit & 0xF];
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, byte);
          break;
        default:
          if (byte < 0x20) {
            AppendUnicodeEscape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    Utf8Rune rune = DecodeUtf8Rune(text.substr(i));
    if (!rune.valid) {
      out += "\\ufffd";
    } else if (rune.code_point == 0x2028 || rune.code_point == 0x2029) {
      AppendUnicodeEscape(out, rune.code_point);
    } else {
      out.append(text.substr(i, rune.size));
    }
    i += rune.size;
  }
  out += '"';
}

namespace {

void AppendNumber(std::string& out, double number) {
  // Plain notation inside [1e-6, 1e21) keeps whole numbers such as result codes free of
  // fraction and exponent; outside it the exponent form is shorter and still exact.
  double magnitude = std::fabs(number);
  auto format = (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21))
                    ? std::chars_format::fixed
                    : std::chars_format::scientific;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, number, format);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  if (format == std::chars_format::scientific) {
    // to_chars pads the exponent to two digits ("1e-07"); the short form drops the pad.
    size_t e = text.find('e');
    if (e != std::string_view::npos && e + 3 < text.size() && text[e + 2] == '0') {
      out.append(text.substr(0, e + 2));
      out.append(text.substr(e + 3));
      return;
    }
  }
  out.append(text);
}

Result<void> AppendValue(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return {};
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case Type::number_integer: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, value.get<int64_t>());
      out.append(buf, res.ptr);
      return {};
    }
    case Type::number_unsigned: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, value.get<uint64_t>());
      out.append(buf, res.ptr);
      return {};
    }
    case Type::number_float: {
      double d = value.get<double>();
      if (!std::isfinite(d)) {
        const char* name = std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
        return Fail(Error(std::string("json: unsupported value: ") + name));
      }
      AppendNumber(out, d);
      return {};
    }
    case Type::string:
      AppendJsonString(out, value.get_ref<const std::string&>());
      return {};
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (auto r = AppendValue(out, element); !r) return r;
      }
      out += ']';
      return {};
    }
    case Type::object: {
      // nlohmann::json keeps members in a std::map ordered by std::string's comparison,
      // which compares bytes as unsigned values: exactly ascending byte order.
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, name);
        out += ':';
        if (auto r = AppendValue(out, member); !r) return r;
      }
      out += '}';
      return {};
    }
    case Type::binary:
      return Fail(Error("json: unsupported type: binary"));
    case Type::discarded:
      return Fail(Error("json: unsupported type: discarded"));
  }
  return Fail(Error("json: unsupported type"));
}

}  // namespace

Result<std::string> MarshalJson(const nlohmann::json& value) {
  std::string out;
  if (auto r = AppendValue(out, value); !r) return Fail(r.error());
  return out;
}

}  // namespace zarvo::internal::api

#include "zarvo/internal/api/url.h"

#include "tfplugin/ascii.h"
#include "tfplugin/go_quote.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace zarvo::internal::api {

namespace {

bool IsSchemeStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme before the first ':' when the text starts with one; "" for a relative
// reference. `missing` is set when the text starts with ':' (a scheme was meant but left
// out).
std::string SchemeOf(std::string_view text, bool& missing) {
  missing = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      if (i == 0) missing = true;
      return std::string(text.substr(0, i));
    }
    if (i == 0 ? !IsSchemeStart(c) : !IsSchemeChar(c)) return "";
  }
  return "";
}

struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

}  // namespace

Result<Url> Url::Parse(std::string_view text) {
  auto fail = [&](const std::string& reason) {
    return Fail(Error("parse " + tfplugin::GoQuote(text) + ": " + reason));
  };
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return fail("net/url: invalid control character in URL");
  }
  bool missing_scheme = false;
  std::string scheme = SchemeOf(text, missing_scheme);
  if (missing_scheme) return fail("missing protocol scheme");

  Url url;
  url.text_ = std::string(text);
  url.scheme_ = tfplugin::AsciiLower(scheme);
  if (scheme.empty()) return url;

  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return fail("out of memory");
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.text_.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return url;
}

}  // namespace zarvo::internal::api

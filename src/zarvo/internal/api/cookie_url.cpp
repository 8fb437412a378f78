#include "zarvo/internal/api/cookie_url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>
#include <libpsl.h>

#include <memory>

#include "tfplugin/ascii.h"

namespace zarvo::internal::api {

namespace {

// Loaded once: the list file is parsed on load, and the context is read-only afterwards,
// so concurrent queries need no lock.
const psl_ctx_t* PublicSuffixList() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> UrlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<CookieRequestUrl> ParseCookieRequestUrl(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  auto host = UrlPart(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  auto canonical = CanonicalCookieHost(*host);
  if (!canonical) return std::nullopt;
  CookieRequestUrl out;
  out.scheme = tfplugin::AsciiLower(*scheme);
  out.host = std::move(*canonical);
  out.path = UrlPart(u.get(), CURLUPART_PATH).value_or("/");
  if (out.path.empty()) out.path = "/";
  return out;
}

std::optional<std::string> CanonicalCookieHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  std::string out(host);
  bool ascii = true;
  for (unsigned char c : out) ascii = ascii && c < 0x80;
  if (!ascii) {
    char* converted = nullptr;
    if (idn2_to_ascii_8z(out.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) !=
        IDN2_OK) {
      return std::nullopt;
    }
    out = converted;
    idn2_free(converted);
  }
  return tfplugin::AsciiLower(out);
}

bool IsIpAddress(const std::string& host) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string RegistrableDomain(const std::string& canonical_host) {
  if (IsIpAddress(canonical_host)) return canonical_host;
  const psl_ctx_t* list = PublicSuffixList();
  const char* registrable = list ? psl_registrable_domain(list, canonical_host.c_str()) : nullptr;
  return registrable ? std::string(registrable) : canonical_host;
}

bool IsPublicSuffix(const std::string& canonical_domain) {
  const psl_ctx_t* list = PublicSuffixList();
  return list && psl_is_public_suffix(list, canonical_domain.c_str()) != 0;
}

}  // namespace zarvo::internal::api

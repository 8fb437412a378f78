// The endpoint URL as users write it (api_url, ZARVO_API_URL). Input: the text.
// Properties: a URL that parses keeps the text exactly and parses again to the same text
// and scheme; its scheme is the text's own scheme in lower case; a refusal names the text
// in its message.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tfplugin/ascii.h"
#include "tfplugin/go_quote.h"
#include "zarvo/internal/api/url.h"

namespace {

namespace api = zarvo::internal::api;
using zarvo_fuzz::Printable;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = api::Url::Parse(text);
  if (!url) {
    std::string prefix = "parse " + tfplugin::GoQuote(text) + ": ";
    FUZZ_CHECK(url.error().Message().starts_with(prefix),
               "refusal of " + Printable(text) + " reads " + Printable(url.error().Message()));
    return 0;
  }
  FUZZ_CHECK(url->String() == text,
             "parsed " + Printable(text) + " as " + Printable(url->String()));
  const std::string& scheme = url->Scheme();
  for (char c : scheme) {
    FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)),
               "scheme " + Printable(scheme) + " is not lower case");
  }
  if (!scheme.empty()) {
    FUZZ_CHECK(text.size() > scheme.size() && text[scheme.size()] == ':' &&
                   tfplugin::EqualIgnoringAsciiCase(text.substr(0, scheme.size()), scheme),
               "scheme " + Printable(scheme) + " is not the scheme of " + Printable(text));
  }
  auto again = api::Url::Parse(url->String());
  FUZZ_CHECK(again.has_value(),
             "the text of " + Printable(text) + " no longer parses: " + again.error().Message());
  FUZZ_CHECK(again->String() == url->String() && again->Scheme() == scheme,
             "parsed again, " + Printable(text) + " reads " + Printable(again->String()) +
                 " with scheme " + Printable(again->Scheme()));
  return 0;
}

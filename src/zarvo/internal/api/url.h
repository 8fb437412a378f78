// The endpoint URL as the user wrote it. Parsing checks the text the way a general URL
// parser would, and then keeps the text itself: requests go to exactly that URL, so no
// slash is added or removed and nothing is re-escaped. A text without a scheme (the empty
// text among them) is a relative reference: it parses, and the request to it fails later
// at the HTTP layer for want of a scheme.
#pragma once

#include <string>
#include <string_view>

#include "zarvo/internal/api/error.h"

namespace zarvo::internal::api {

class Url {
 public:
  Url() = default;

  // Error: "parse %q: <reason>".
  static Result<Url> Parse(std::string_view text);

  // The URL's text form, as parsed.
  const std::string& String() const { return text_; }
  // The scheme in lower case; empty for a relative reference.
  const std::string& Scheme() const { return scheme_; }

 private:
  std::string text_;
  std::string scheme_;
};


}  // namespace zarvo::internal::api

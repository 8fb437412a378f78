// Text quoted the way the host's Go tooling quotes it (the %q verb): messages that the
// host or its users compare with those of Go plugins must escape the same characters.
#pragma once

#include <string>
#include <string_view>

namespace tfplugin {

// Double quotes around the text; backslash escapes for quotes, backslashes, control and
// non-printing characters; \x escapes for bytes that are not valid UTF-8.
std::string GoQuote(std::string_view text);

}  // namespace tfplugin

// Texts that go inside the cookie store's error messages: system errors in the form
// "open /path: no such file or directory", and quoted paths.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::internal::api {

// The system's description of an errno value, starting in lower case like the rest of
// the client's messages.
std::string ErrnoText(int err);

// "<operation> <path>: <errno text>".
std::string OsErrorText(std::string_view operation, std::string_view path, int err);

// The text in double quotes with backslash escapes for quotes, backslashes, control
// characters and bytes that are not UTF-8, so that any path shows unambiguously.
std::string QuoteText(std::string_view text);

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not valid).
size_t Utf8SequenceLength(std::string_view s);

}  // namespace zarvo::internal::api

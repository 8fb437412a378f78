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

}  // namespace zarvo::internal::api

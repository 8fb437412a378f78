// Reason phrases for HTTP status codes. HTTP/2 carries no reason phrase on the wire, yet
// error messages show a status line such as "404 Not Found" whatever the protocol.
#pragma once

#include <string_view>

namespace zarvo::internal::api {

// The standard reason phrase of `status`; "" for codes without one.
std::string_view StatusText(int status);

}  // namespace zarvo::internal::api

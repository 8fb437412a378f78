// Writes a text to standard output (descriptor 1) in a single write(2) call, so that the
// echoes of concurrent calls do not interleave within one echo. The host captures the
// provider's standard output into its log.
#pragma once

#include <string_view>

namespace zarvo::internal::api {

// Errors are ignored: an echo that cannot be written must not fail the call.
void WriteStdout(std::string_view text);

}  // namespace zarvo::internal::api

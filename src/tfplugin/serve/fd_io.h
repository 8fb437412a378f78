// Unbuffered writes to a file descriptor. Serving writes its fixed texts (the handshake
// line, the reattach block) straight to the descriptor, so that nothing sits in a stdio
// buffer when the descriptor is redirected a moment later.
#pragma once

#include <string_view>

namespace tfplugin::serve {

// Writes all of the text, retrying after interrupts; false on an error.
bool WriteAll(int fd, std::string_view text);

}  // namespace tfplugin::serve

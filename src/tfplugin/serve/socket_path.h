// Where the server listens: a Unix socket at a fresh path, in the directory the host
// names or else the temporary directory, as the host's plugin library does it.
#pragma once

#include <string>

#include "tfplugin/result.h"

namespace tfplugin::serve {

// A path "<dir>/plugin<digits>" that did not exist a moment ago: the name is claimed by
// creating a file, which is removed again so that the socket can be bound there. The
// directory is $PLUGIN_UNIX_SOCKET_DIR, else $TMPDIR, else /tmp.
Result<std::string, std::string> NewSocketPath();

// When $PLUGIN_UNIX_SOCKET_GROUP names a group (by name or number), gives the socket to
// that group with mode 0660, so that a host running under that group can connect.
Result<void, std::string> ApplySocketGroup(const std::string& path);

}  // namespace tfplugin::serve

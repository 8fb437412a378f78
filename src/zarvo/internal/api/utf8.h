// The client reads and writes UTF-8 by the framework's strict rules (tfplugin/utf8.h), so
// that the JSON writer, the reply reader and the diagnostics agree on which bytes are
// invalid.
#pragma once

#include "tfplugin/utf8.h"

namespace zarvo::internal::api {

using tfplugin::DecodeUtf8Rune;
using tfplugin::IsValidUtf8;
using tfplugin::ReplaceInvalidUtf8;
using tfplugin::Utf8Rune;

}  // namespace zarvo::internal::api

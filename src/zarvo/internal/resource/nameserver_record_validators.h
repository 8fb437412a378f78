// The record types and URL redirection types that the registrar's zones accept, and the
// validators built from them. The resource builds each list once and hands the same list
// to the attribute's description and to its validator, so the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/schema.h"

namespace zarvo::internal::resource {

std::vector<std::string> validRecordTypes();
std::vector<std::string> validUrlRedirectTypes();

// Accepts exactly one of `record_types`, case included ("mx" is refused).
tfplugin::ValidateFunc validateRecordType(std::vector<std::string> record_types);
// Accepts exactly one of `redirect_types`.
tfplugin::ValidateFunc validateUrlRedirectType(std::vector<std::string> redirect_types);

}  // namespace zarvo::internal::resource

// Helpers shared by the record and key callbacks for the two things every callback does
// with the registrar: find the configured client in the meta value, and turn a reply
// that succeeded but does not have the shape the callback needs into one diagnostic
// instead of a crash or a half-written state.
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "tfplugin/diagnostics.h"
#include "zarvo/internal/api/client.h"
#include "zarvo/internal/api/response.h"

namespace zarvo::internal::resource {

// The error for a callback that runs without a configured client.
tfplugin::Diagnostic notConfigured(const std::string& summary);

// Result codes 1000 and 1001 both mean that the registrar carried out a change.
bool isChangeAccepted(const api::Response& response);

// One error under the callback's summary saying which part of the reply was unusable,
// with the whole reply for the user to look at.
tfplugin::Diagnostic unexpectedReply(const std::string& summary, std::string_view what,
                                     const api::Response& response);

}  // namespace zarvo::internal::resource

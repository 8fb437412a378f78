// What every data source does with the registrar's answer: tell an object the registrar
// does not know from a failed call. A lookup of something that does not exist must fail
// the run with an error that names it; an empty result would let a configuration go on
// with nothing where the user expected an object.
#pragma once

#include <string>
#include <string_view>

#include "tfplugin/context.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/result.h"
#include "zarvo/internal/api/client.h"
#include "zarvo/internal/api/response.h"

namespace zarvo::internal::datasource {

// The registrar's result code for an object it does not have.
inline constexpr double kObjectDoesNotExist = 2303;

// One error: `summary`, and a detail naming `what` ("domain \"example.com\"") with the
// registrar's reply.
tfplugin::Diagnostic notFound(const std::string& summary, const std::string& what,
                              const api::Response& reply);

// What a lookup tells the user when it fails: `summary` for a failed or refused call,
// `not_found` for an object the registrar does not have, named by `what`.
struct LookupTexts {
  std::string summary;
  std::string not_found;
  std::string what;
};

// One call of a lookup: its reply when the result code is 1000, otherwise the one error.
tfplugin::Result<api::Response, tfplugin::Diagnostic> lookUp(const tfplugin::ContextPtr& ctx,
                                                             const api::Client& client,
                                                             std::string_view method,
                                                             const api::Params& params,
                                                             const LookupTexts& texts);

// `text` in double quotes, with quotes, backslashes and control characters escaped, so
// that a name with odd bytes still reads as one name in a message.
std::string quotedName(const std::string& text);

}  // namespace zarvo::internal::datasource

#include "zarvo/internal/datasource/lookup.h"

#include <nlohmann/json.hpp>

#include "zarvo/internal/resource/reply_check.h"

namespace zarvo::internal::datasource {

tfplugin::Diagnostic notFound(const std::string& summary, const std::string& what,
                              const api::Response& reply) {
  return tfplugin::ErrorDiag(summary, "The registrar has no " + what +
                                          " in this account. Got response: " + reply.ApiError());
}

tfplugin::Result<api::Response, tfplugin::Diagnostic> lookUp(const tfplugin::ContextPtr& ctx,
                                                             const api::Client& client,
                                                             std::string_view method,
                                                             const api::Params& params,
                                                             const LookupTexts& texts) {
  auto reply = client.Call(ctx, method, params);
  if (!reply) {
    return tfplugin::MakeUnexpected(tfplugin::ErrorDiag(texts.summary, reply.error().Message()));
  }
  if (reply->Code() == kObjectDoesNotExist) {
    return tfplugin::MakeUnexpected(notFound(texts.not_found, texts.what, *reply));
  }
  if (auto refused = resource::RefusedResultCode(*reply, {1000}, resource::kNotCode1000)) {
    return tfplugin::MakeUnexpected(tfplugin::ErrorDiag(texts.summary, *refused));
  }
  return std::move(*reply);
}

std::string quotedName(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarvo::internal::datasource

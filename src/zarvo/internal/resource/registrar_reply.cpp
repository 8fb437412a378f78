#include "zarvo/internal/resource/registrar_reply.h"

#include <memory>

namespace zarvo::internal::resource {

tfplugin::Diagnostic notConfigured(const std::string& summary) {
  return tfplugin::ErrorDiag(summary, "the provider has no configured API client");
}

bool isChangeAccepted(const api::Response& response) {
  double code = response.Code();
  return code == 1000 || code == 1001;
}

tfplugin::Diagnostic unexpectedReply(const std::string& summary, std::string_view what,
                                     const api::Response& response) {
  return tfplugin::ErrorDiag(summary, "API response not in expected format (" + std::string(what) +
                                          "). Got response: " + response.ApiError());
}

}  // namespace zarvo::internal::resource

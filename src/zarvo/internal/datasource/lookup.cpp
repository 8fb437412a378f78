#include "zarvo/internal/datasource/lookup.h"

#include <nlohmann/json.hpp>

namespace zarvo::internal::datasource {

tfplugin::Diagnostic notFound(const std::string& summary, const std::string& what,
                              const api::Response& reply) {
  return tfplugin::ErrorDiag(summary, "The registrar has no " + what +
                                          " in this account. Got response: " + reply.ApiError());
}

std::string quotedName(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarvo::internal::datasource

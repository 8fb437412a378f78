#include "zarvo/internal/resource/reply_check.h"

#include <memory>

namespace zarvo::internal::resource {

const api::Client* ConfiguredClient(const std::any& meta) {
  const auto* client = std::any_cast<std::shared_ptr<const api::Client>>(&meta);
  return client ? client->get() : nullptr;
}

std::optional<std::string> RefusedResultCode(const api::Response& reply,
                                             std::initializer_list<double> accepted,
                                             std::string_view mismatch) {
  if (!reply["code"].is_number()) {
    return MalformedReply("API response has no numeric status code", reply);
  }
  double code = reply.Code();
  for (double ok : accepted) {
    if (code == ok) return std::nullopt;
  }
  return std::string(mismatch) + ". Got response: " + reply.ApiError();
}

std::string MalformedReply(std::string_view problem, const api::Response& reply) {
  return std::string(problem) + ". Got response: " + reply.ApiError();
}

std::string JsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "unknown";
  }
}

}  // namespace zarvo::internal::resource

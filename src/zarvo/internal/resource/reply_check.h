// What the domain and contact callbacks share when they talk to the registrar: the
// configured client out of the provider's meta value, and the judgement of a reply's
// result code, which the client leaves to its callers.
#pragma once

#include <any>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zarvo/internal/api/client.h"
#include "zarvo/internal/api/response.h"

namespace zarvo::internal::resource {

// The leading texts of the details that quote a refused reply.
inline constexpr std::string_view kNotCode1000 = "API response not status code 1000";
inline constexpr std::string_view kNotCode1000Or1001 = "API response not status code 1000 or 1001";

// The client the provider configured, or null when the meta value holds none (the
// provider was not configured).
const api::Client* ConfiguredClient(const std::any& meta);

// The detail when a resource callback runs without a configured provider.
inline constexpr std::string_view kNotConfigured = "the provider is not configured";

// Nothing when the reply's result code is one of `accepted`; otherwise the detail of the
// callback's diagnostic: `mismatch` followed by ". Got response: " and the whole reply.
// A reply without a numeric "code" is refused with a detail that says so, since no rule
// about result codes can be applied to it.
std::optional<std::string> RefusedResultCode(const api::Response& reply,
                                             std::initializer_list<double> accepted,
                                             std::string_view mismatch);

// The detail for a reply that was accepted but lacks what the callback needs: `problem`
// followed by ". Got response: " and the whole reply.
std::string MalformedReply(std::string_view problem, const api::Response& reply);

// The name of a JSON value's type as details show it ("string", "number", "boolean",
// "array", "object", "null").
std::string JsonTypeName(const nlohmann::json& value);

}  // namespace zarvo::internal::resource

// The zarvo provider: its settings, the registry of its resource types and functions, and
// the configuration step that opens an authenticated API session.
#pragma once

#include <memory>

#include "tfplugin/provider.h"

namespace zarvo {

inline constexpr const char* kProductionApiUrl = "https://api.zarvo.com/jsonrpc/";
inline constexpr const char* kTestApiUrl = "https://api.test.zarvo.com/jsonrpc/";
// Seconds for which one zone listing serves the reads of its domain; "0" turns sharing off.
inline constexpr const char* kZoneListingMaxAgeVariable = "ZARVO_ZONE_LISTING_MAX_AGE";

// Environment variables that stand in for provider settings the configuration leaves out.
inline constexpr const char* kApiUrlVariable = "ZARVO_API_URL";
inline constexpr const char* kUsernameVariable = "ZARVO_USERNAME";
inline constexpr const char* kPasswordVariable = "ZARVO_PASSWORD";
inline constexpr const char* kTanVariable = "ZARVO_TAN";
inline constexpr const char* kMaxRetriesVariable = "ZARVO_MAX_RETRIES";
// The most "max_retries" may ask for; more would only hide a registrar that is down.
inline constexpr int kMaxRetriesLimit = 10;

std::shared_ptr<tfplugin::Provider> Provider();

}  // namespace zarvo

namespace zarvo {

// Logs in with the provider settings and returns the `Client` as the meta value, or one
// error diagnostic.
std::pair<std::any, tfplugin::Diagnostics> configureContext(const tfplugin::ContextPtr& ctx,
                                                            tfplugin::ResourceData& d);

}  // namespace zarvo

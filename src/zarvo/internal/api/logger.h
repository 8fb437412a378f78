// The logger handle that the client's creator hands in and shares with it. Messages carry
// a verbosity number (higher means less important); a handle has a verbosity of its own
// that the client adds to, so a creator can turn a whole subsystem quieter. Info may be
// called from several threads at once.
#pragma once

#include <string_view>

namespace zarvo::internal::api {

class Logger {
 public:
  virtual ~Logger() = default;
  // The verbosity at which this handle logs by default.
  virtual int Verbosity() const { return 0; }
  virtual void Info(int verbosity, std::string_view message) = 0;
};

// Drops every message: what the provider runs its client with.
class DiscardLogger final : public Logger {
 public:
  void Info(int, std::string_view) override {}
};

}  // namespace zarvo::internal::api

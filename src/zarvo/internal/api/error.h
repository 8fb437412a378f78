// Errors of the API client: a lower-case message, the error it wraps (kept reachable for
// callers that want the cause) and the call stack where it was made, for debugging.
// Callers show only Message().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tfplugin/result.h"

namespace zarvo::internal::api {

class Error {
 public:
  Error() = default;
  // A root error with the given message.
  explicit Error(std::string message);
  // A new error whose message is `format` with "%w" replaced by the cause's message;
  // the cause stays reachable through Cause().
  static Error Wrap(const std::string& format, const Error& cause);
  // Same, for a cause that is only a text (a system or library message).
  static Error Wrap(const std::string& format, const std::string& cause_message);

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }
  // True when this error or any error it wraps has exactly this message.
  bool Is(const std::string& message) const;
  // Return addresses of the frames active when the error was made.
  const std::vector<void*>& Stack() const { return stack_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::vector<void*> stack_;
};

template <class T>
using Result = tfplugin::Result<T, Error>;

inline tfplugin::Unexpected<Error> Fail(Error e) { return {std::move(e)}; }

}  // namespace zarvo::internal::api

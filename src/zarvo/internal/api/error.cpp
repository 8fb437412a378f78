#include "zarvo/internal/api/error.h"

#include <execinfo.h>

namespace zarvo::internal::api {

namespace {

std::vector<void*> CaptureStack() {
  void* frames[32];
  int n = backtrace(frames, 32);
  // Frame 0 is CaptureStack itself.
  return std::vector<void*>(frames + (n > 1 ? 1 : 0), frames + n);
}

std::string ReplaceWrap(const std::string& format, const std::string& cause) {
  std::string out;
  out.reserve(format.size() + cause.size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'w') {
      out += cause;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

Error::Error(std::string message) : message_(std::move(message)), stack_(CaptureStack()) {}

Error Error::Wrap(const std::string& format, const Error& cause) {
  Error e(ReplaceWrap(format, cause.Message()));
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

Error Error::Wrap(const std::string& format, const std::string& cause_message) {
  return Wrap(format, Error(cause_message));
}

bool Error::Is(const std::string& message) const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (e->message_ == message) return true;
  }
  return false;
}

}  // namespace zarvo::internal::api

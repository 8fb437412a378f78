// Cancellation and deadlines for work done on behalf of one host request. A context is
// handed from the gRPC handler through the resource callback down to the HTTP layer,
// which polls it, so that the host's Stop or a callback's time limit aborts a request
// that is in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tfplugin {

class Context;
using ContextPtr = std::shared_ptr<Context>;

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static ContextPtr Background();
  // A child that ends when the parent ends or when Cancel() is called on it.
  static ContextPtr WithCancel(const ContextPtr& parent);
  // A child that also ends when the timeout has passed.
  static ContextPtr WithTimeout(const ContextPtr& parent, Clock::duration timeout);

  // Ends this context and every context derived from it.
  void Cancel();

  bool Done() const;
  // Why the context ended: "context canceled" or "context deadline exceeded";
  // nothing while it is live.
  std::optional<std::string> Err() const;
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Sleeps for the duration or until the context ends, whichever comes first.
  // Returns false when the context ended.
  bool SleepFor(Clock::duration d) const;

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  void CancelWith(const char* reason);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  const char* reason_ = nullptr;  // set once, when the context ends
  std::optional<Clock::time_point> deadline_;
  std::vector<std::weak_ptr<Context>> children_;
};

}  // namespace tfplugin

// The one-way signal that ends serving. RPC handlers and the signal watcher raise it; the
// thread that runs the server waits for it and then stops the server, which a handler
// must never do itself (stopping waits for every running handler, its own included).
#pragma once

#include <condition_variable>
#include <mutex>

namespace tfplugin::serve {

class StopRequest {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mu_);
    raised_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return raised_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;  // guarded by mu_
};

}  // namespace tfplugin::serve

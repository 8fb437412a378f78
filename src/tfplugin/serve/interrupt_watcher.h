// Interrupt signals while serving. A Ctrl-C in the host's terminal reaches the provider
// too (it shares the host's process group); the host then stops the provider itself, so
// in normal mode the signal is only logged. In debug mode the provider runs on its own
// terminal, where Ctrl-C is how a person ends it.
#pragma once

#include <functional>
#include <thread>

#include "tfplugin/result.h"

namespace tfplugin::serve {

class InterruptWatcher {
 public:
  // Calls on_interrupt on a thread of its own, once per SIGINT, from Start until the
  // watcher is destroyed; then the previous handling of SIGINT is restored.
  explicit InterruptWatcher(std::function<void()> on_interrupt);
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;
  ~InterruptWatcher();

  Result<void, std::string> Start();

 private:
  void Watch();

  std::function<void()> on_interrupt_;
  int pipe_[2] = {-1, -1};
  bool installed_ = false;
  std::thread thread_;
};

}  // namespace tfplugin::serve

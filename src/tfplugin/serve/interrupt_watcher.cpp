#include "tfplugin/serve/interrupt_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tfplugin::serve {

namespace {

constexpr char kInterrupted = 'i';
constexpr char kQuit = 'q';

// The signal handler can only reach the watcher through process-wide state; one watcher
// is active at a time.
std::atomic<int> g_interrupt_pipe{-1};
struct sigaction g_previous_action;

void OnSignal(int /*signo*/) {
  int saved_errno = errno;
  int fd = g_interrupt_pipe.load();
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, &kInterrupted, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {}

Result<void, std::string> InterruptWatcher::Start() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    return MakeUnexpected(std::string("creating pipe: ") + std::strerror(errno));
  }
  // A burst of signals must never block the handler.
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  g_interrupt_pipe.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, &g_previous_action) != 0) {
    return MakeUnexpected(std::string("installing the SIGINT handler: ") + std::strerror(errno));
  }
  installed_ = true;
  thread_ = std::thread(&InterruptWatcher::Watch, this);
  return {};
}

void InterruptWatcher::Watch() {
  char c;
  while (true) {
    ssize_t n = ::read(pipe_[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == kQuit) return;
    on_interrupt_();
  }
}

InterruptWatcher::~InterruptWatcher() {
  if (installed_) ::sigaction(SIGINT, &g_previous_action, nullptr);
  g_interrupt_pipe.store(-1);
  if (thread_.joinable()) {
    // Blocking write: the quit byte must arrive even behind a burst of interrupts.
    int flags = ::fcntl(pipe_[1], F_GETFL);
    ::fcntl(pipe_[1], F_SETFL, flags & ~O_NONBLOCK);
    ssize_t ignored = ::write(pipe_[1], &kQuit, 1);
    (void)ignored;
    thread_.join();
  }
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace tfplugin::serve

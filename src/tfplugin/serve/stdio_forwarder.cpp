#include "tfplugin/serve/stdio_forwarder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tfplugin::serve {

namespace {

// Output that no host collects must not grow without bound; the oldest goes first.
constexpr size_t kMaxQueuedBytes = 8 << 20;
constexpr size_t kReadChunk = 32 << 10;
// How often a waiting stream notices that its host went away.
constexpr auto kCancelPoll = std::chrono::milliseconds(200);

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

StdioForwarder::~StdioForwarder() { Stop(); }

Result<void, std::string> StdioForwarder::Start() {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return MakeUnexpected(ErrnoText("creating pipe"));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return MakeUnexpected(ErrnoText("creating pipe"));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  saved_stdout_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  saved_stderr_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  bool redirected = saved_stdout_ >= 0 && saved_stderr_ >= 0 && ::dup2(out_pipe[1], 1) >= 0 &&
                    ::dup2(err_pipe[1], 2) >= 0;
  // Only descriptors 1 and 2 keep the write ends open, so putting them back ends the
  // readers.
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!redirected) {
    std::string error = ErrnoText("redirecting standard output");
    if (saved_stdout_ >= 0) ::dup2(saved_stdout_, 1);
    if (saved_stderr_ >= 0) ::dup2(saved_stderr_, 2);
    for (int fd : {out_pipe[0], err_pipe[0], saved_stdout_, saved_stderr_}) {
      if (fd >= 0) ::close(fd);
    }
    saved_stdout_ = saved_stderr_ = -1;
    return MakeUnexpected(std::move(error));
  }
  // A pipe would make stdio buffer whole blocks; lines should reach the host as written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = true;
  }
  stdout_reader_ =
      std::thread(&StdioForwarder::ReadPipe, this, out_pipe[0], plugin::StdioData::STDOUT);
  stderr_reader_ =
      std::thread(&StdioForwarder::ReadPipe, this, err_pipe[0], plugin::StdioData::STDERR);
  return {};
}

void StdioForwarder::ReadPipe(int fd, plugin::StdioData::Channel channel) {
  std::string buf(kReadChunk, '\0');
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    plugin::StdioData data;
    data.set_channel(channel);
    data.set_data(buf.data(), static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock(mu_);
    queued_bytes_ += static_cast<size_t>(n);
    queue_.push_back(std::move(data));
    while (queued_bytes_ > kMaxQueuedBytes && queue_.size() > 1) {
      queued_bytes_ -= queue_.front().data().size();
      queue_.pop_front();
    }
    cv_.notify_all();
  }
  ::close(fd);
}

void StdioForwarder::Stop() {
  if (saved_stdout_ >= 0) {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_stdout_, 1);
    ::dup2(saved_stderr_, 2);
    ::close(saved_stdout_);
    ::close(saved_stderr_);
    saved_stdout_ = saved_stderr_ = -1;
  }
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  cv_.notify_all();
}

grpc::Status StdioForwarder::StreamStdio(grpc::ServerContext* context,
                                         const plugin::Empty* /*request*/,
                                         grpc::ServerWriter<plugin::StdioData>* writer) {
  std::unique_lock<std::mutex> lock(mu_);
  // Without redirection (debug mode) there is nothing to carry: end the stream at once.
  if (!started_) return grpc::Status::OK;
  while (true) {
    while (!queue_.empty()) {
      plugin::StdioData data = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= data.data().size();
      lock.unlock();
      bool sent = writer->Write(data);
      lock.lock();
      if (!sent) {
        // The host went away: keep the data for a stream that may come later.
        queued_bytes_ += data.data().size();
        queue_.push_front(std::move(data));
        return grpc::Status::CANCELLED;
      }
    }
    if (stopped_) return grpc::Status::OK;
    if (context->IsCancelled()) return grpc::Status::CANCELLED;
    cv_.wait_for(lock, kCancelPoll);
  }
}

}  // namespace tfplugin::serve

#include "tfplugin/context.h"

namespace tfplugin {

namespace {
constexpr const char* kCanceled = "context canceled";
constexpr const char* kDeadline = "context deadline exceeded";
}  // namespace

ContextPtr Context::Background() { return std::make_shared<Context>(); }

ContextPtr Context::WithCancel(const ContextPtr& parent) {
  auto child = std::make_shared<Context>();
  if (!parent) return child;
  const char* parent_reason = nullptr;
  {
    std::lock_guard<std::mutex> lock(parent->mu_);
    child->deadline_ = parent->deadline_;
    parent_reason = parent->reason_;
    if (!parent_reason) {
      // Drop links to children that are gone, so a long-lived parent does not grow.
      std::erase_if(parent->children_, [](const std::weak_ptr<Context>& w) { return w.expired(); });
      parent->children_.push_back(child);
    }
  }
  if (parent_reason) child->CancelWith(parent_reason);
  return child;
}

ContextPtr Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  auto child = WithCancel(parent);
  auto deadline = Clock::now() + timeout;
  std::lock_guard<std::mutex> lock(child->mu_);
  if (!child->deadline_ || deadline < *child->deadline_) child->deadline_ = deadline;
  return child;
}

void Context::Cancel() { CancelWith(kCanceled); }

void Context::CancelWith(const char* reason) {
  std::vector<std::weak_ptr<Context>> children;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (reason_) return;
    reason_ = reason;
    children.swap(children_);
  }
  cv_.notify_all();
  for (auto& w : children) {
    if (auto c = w.lock()) c->CancelWith(reason);
  }
}

bool Context::Done() const { return Err().has_value(); }

std::optional<std::string> Context::Err() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (reason_) return std::string(reason_);
  if (deadline_ && Clock::now() >= *deadline_) return std::string(kDeadline);
  return std::nullopt;
}

bool Context::SleepFor(Clock::duration d) const {
  std::unique_lock<std::mutex> lock(mu_);
  auto until = Clock::now() + d;
  bool deadline_first = deadline_ && *deadline_ <= until;
  if (deadline_first) until = *deadline_;
  cv_.wait_until(lock, until, [&] { return reason_ != nullptr; });
  if (reason_) return false;
  return !(deadline_first && Clock::now() >= *deadline_);
}

}  // namespace tfplugin

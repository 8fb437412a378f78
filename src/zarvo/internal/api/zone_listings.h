// Zone listings ("nameserver.info" with only "domain") shared by the reads of one client.
//
// Refreshing N records of a domain would otherwise list the whole zone N times: N calls
// and O(N^2) bytes. Here the reads of a domain share listings, under rules that keep a
// read from ever seeing less than it would have seen alone:
//  - Single flight: a read that arrives while a usable listing is on its way waits for it
//    instead of sending its own.
//  - Never older than our own writes: a read is only served a listing whose request was
//    sent after every write to that zone that had completed when the read began. A write
//    that failed counts as a write, since the registrar may have carried it out.
//  - Bounded age: a listing serves reads for `max_age` after its reply arrived, then it
//    is dropped; at most one listing per zone is kept.
//  - Only listings the caller calls reusable are kept. A failure reaches the reads that
//    waited for that very request, each as if it had sent it, and no read after them.
// A read that has to send a new listing while writes to its zone are in flight first
// waits for those that began before it (at most `max_write_wait`): the reads that follow
// a batch of concurrent creates then share one listing sent after the whole batch
// instead of one each, and writes that begin later do not hold it back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "tfplugin/context.h"
#include "zarvo/internal/api/error.h"
#include "zarvo/internal/api/response.h"
#include "zarvo/internal/api/zone_writes.h"

namespace zarvo::internal::api {

inline constexpr std::chrono::seconds kDefaultZoneListingMaxAge{10};

// Reads the setting "seconds a listing is shared" ("10", "2.5"; "0" turns sharing off).
Result<std::chrono::milliseconds> ParseZoneListingMaxAge(std::string_view text);

class ZoneListings {
 public:
  using Clock = std::chrono::steady_clock;
  using Listing = Result<std::shared_ptr<const Response>>;

  struct Options {
    // How long a listing serves reads after its reply arrived; zero turns sharing off,
    // and every read then sends its own request.
    Clock::duration max_age = kDefaultZoneListingMaxAge;
    // How long a read that needs a new listing waits for writes in flight to its zone.
    Clock::duration max_write_wait = std::chrono::seconds(1);
  };

  // How one read obtains a listing when it has to send the request itself.
  struct Request {
    std::function<Listing()> fetch;
    // Whether a successful reply may serve later reads.
    std::function<bool(const Response&)> reusable;
    // The error of a read whose context ended while it waited for another's request.
    std::function<Error(const std::string& reason)> cancelled;
  };

  explicit ZoneListings(Options options);
  ~ZoneListings();
  ZoneListings(const ZoneListings&) = delete;
  ZoneListings& operator=(const ZoneListings&) = delete;

  bool Sharing() const { return options_.max_age > Clock::duration::zero(); }

  // The listing of `domain` for a read that begins now.
  Listing Get(const tfplugin::ContextPtr& ctx, std::string_view domain, const Request& request);

  // Marks a write in flight from construction until destruction, when it counts as
  // completed whatever its outcome.
  class Write {
   public:
    Write() = default;
    Write(Write&& other) noexcept;
    Write& operator=(Write&&) = delete;
    ~Write();

   private:
    friend class ZoneListings;
    Write(ZoneListings* owner, ZoneChange change, uint64_t began)
        : owner_(owner), change_(std::move(change)), began_(began) {}
    ZoneListings* owner_ = nullptr;
    ZoneChange change_;
    uint64_t began_ = 0;
  };
  [[nodiscard]] Write BeginWrite(ZoneChange change);

  // Listings held for reuse, over all zones (expired ones are dropped first).
  size_t HeldListings() const;

 private:
  struct Flight;
  struct Zone;

  void EndWrite(const ZoneChange& change, uint64_t began);
  void DropIdle(Clock::time_point now) const;
  uint64_t RequiredTicket(const Zone& zone) const;
  // Whether a write to the zone that began before `ticket` is still in flight.
  bool EarlierWriteInFlight(const Zone& zone, uint64_t ticket) const;
  bool Usable(const Flight& f, uint64_t required, Clock::time_point now) const;

  const Options options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // One counter orders sends and write completions; a listing may serve a read when its
  // ticket is above the ticket of every write the read must see.
  uint64_t ticket_ = 0;
  uint64_t every_zone_write_done_ = 0;
  std::multiset<uint64_t> every_zone_writes_in_flight_;  // their tickets at the start
  mutable std::map<std::string, Zone, std::less<>> zones_;
};

}  // namespace zarvo::internal::api

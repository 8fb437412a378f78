#include "zarvo/internal/api/zone_listings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>

namespace zarvo::internal::api {

namespace {

// Contexts have no wake-up hook, so waits look at the caller's context this often.
constexpr std::chrono::milliseconds kContextPoll{10};

bool Ended(const tfplugin::ContextPtr& ctx) { return ctx && ctx->Done(); }

}  // namespace

Result<std::chrono::milliseconds> ParseZoneListingMaxAge(std::string_view text) {
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  double seconds = s.empty() ? NAN : std::strtod(begin, &end);
  // A day is far beyond any run of one provider process; larger is a typo.
  if (std::isnan(seconds) || end != begin + s.size() || seconds < 0 || seconds > 86400 ||
      s.find_first_not_of("0123456789.") != std::string::npos) {
    return Fail(Error("not a number of seconds from 0 to 86400: \"" + s + "\""));
  }
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

struct ZoneListings::Flight {
  uint64_t sent = 0;  // the ticket taken when the request went out; 0 before
  bool done = false;
  // The reply came back as an error because the sender's own context ended; reads whose
  // context is live send their own request instead of sharing that error.
  bool sender_cancelled = false;
  std::optional<Listing> result;
  Clock::time_point arrived;
};

struct ZoneListings::Zone {
  uint64_t write_done = 0;                   // ticket of the last write that completed
  std::multiset<uint64_t> writes_in_flight;  // their tickets at the start
  int flights_in_flight = 0;
  std::shared_ptr<Flight> latest;  // the newest request not yet answered
  std::shared_ptr<Flight> cached;  // the listing kept for reuse
};

ZoneListings::ZoneListings(Options options) : options_(options) {}
ZoneListings::~ZoneListings() = default;

uint64_t ZoneListings::RequiredTicket(const Zone& zone) const {
  return std::max(zone.write_done, every_zone_write_done_);
}

bool ZoneListings::EarlierWriteInFlight(const Zone& zone, uint64_t ticket) const {
  auto began_before = [ticket](const std::multiset<uint64_t>& began) {
    return !began.empty() && *began.begin() < ticket;
  };
  return began_before(zone.writes_in_flight) || began_before(every_zone_writes_in_flight_);
}

bool ZoneListings::Usable(const Flight& f, uint64_t required, Clock::time_point now) const {
  return f.done && f.result && f.result->has_value() && f.sent > required &&
         now - f.arrived <= options_.max_age;
}

void ZoneListings::DropIdle(Clock::time_point now) const {
  for (auto it = zones_.begin(); it != zones_.end();) {
    Zone& z = it->second;
    if (z.cached && !Usable(*z.cached, RequiredTicket(z), now)) z.cached.reset();
    // A zone's record of its last write may go once no request of it is in flight: every
    // request sent later has a higher ticket anyway.
    bool idle = !z.cached && !z.latest && z.flights_in_flight == 0 && z.writes_in_flight.empty();
    it = idle ? zones_.erase(it) : std::next(it);
  }
}

ZoneListings::Listing ZoneListings::Get(const tfplugin::ContextPtr& ctx, std::string_view domain,
                                        const Request& request) {
  if (!Sharing()) return request.fetch();
  const std::string key = ZoneKey(domain);

  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t required = RequiredTicket(zones_[key]);
  for (;;) {
    auto now = Clock::now();
    DropIdle(now);
    Zone& zone = zones_[key];
    if (zone.cached && Usable(*zone.cached, required, now)) return *zone.cached->result;

    // Join the request on its way when it was (or will be) sent after the writes this
    // read must see.
    if (zone.latest && (zone.latest->sent == 0 || zone.latest->sent > required)) {
      std::shared_ptr<Flight> flight = zone.latest;
      while (!flight->done) {
        if (Ended(ctx)) return Fail(request.cancelled(*ctx->Err()));
        cv_.wait_for(lock, kContextPoll);
      }
      if (flight->sender_cancelled && !Ended(ctx)) continue;
      return *flight->result;
    }

    // Send a new request, after the writes to this zone that are already in flight, if
    // they end soon.
    auto flight = std::make_shared<Flight>();
    zone.latest = flight;
    ++zone.flights_in_flight;
    const uint64_t began = ++ticket_;
    const auto wait_until = now + options_.max_write_wait;
    while (EarlierWriteInFlight(zones_[key], began) && Clock::now() < wait_until && !Ended(ctx)) {
      cv_.wait_until(lock, std::min(wait_until, Clock::now() + kContextPoll));
    }
    flight->sent = ++ticket_;
    lock.unlock();

    std::optional<Listing> result;
    try {
      result.emplace(request.fetch());
    } catch (const std::exception& e) {
      result.emplace(Fail(Error(std::string("zone listing failed: ") + e.what())));
    }
    bool keep = false;
    if (result->has_value()) {
      try {
        keep = request.reusable(*result->value());
      } catch (const std::exception&) {
        keep = false;
      }
    }
    const bool cancelled = !result->has_value() && Ended(ctx);

    lock.lock();
    Zone& after = zones_[key];
    flight->result = std::move(result);
    flight->sender_cancelled = cancelled;
    flight->arrived = Clock::now();
    flight->done = true;
    --after.flights_in_flight;
    if (after.latest == flight) after.latest.reset();
    // A listing that a completed write has overtaken serves no one; keep only the newest.
    if (keep && flight->sent > RequiredTicket(after) &&
        (!after.cached || after.cached->sent < flight->sent)) {
      after.cached = flight;
    }
    cv_.notify_all();
    return *flight->result;
  }
}

ZoneListings::Write ZoneListings::BeginWrite(ZoneChange change) {
  if (!Sharing() || change.scope == ZoneChange::Scope::None) return Write();
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t began = ++ticket_;
  if (change.scope == ZoneChange::Scope::OneZone) {
    zones_[change.domain].writes_in_flight.insert(began);
  } else {
    every_zone_writes_in_flight_.insert(began);
  }
  return Write(this, std::move(change), began);
}

void ZoneListings::EndWrite(const ZoneChange& change, uint64_t began) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    const uint64_t done = ++ticket_;
    if (change.scope == ZoneChange::Scope::OneZone) {
      Zone& zone = zones_[change.domain];
      zone.write_done = done;
      zone.writes_in_flight.erase(zone.writes_in_flight.find(began));
      zone.cached.reset();
    } else {
      every_zone_write_done_ = done;
      every_zone_writes_in_flight_.erase(every_zone_writes_in_flight_.find(began));
      for (auto& [key, zone] : zones_) zone.cached.reset();
    }
    DropIdle(Clock::now());
  }
  cv_.notify_all();
}

size_t ZoneListings::HeldListings() const {
  std::lock_guard<std::mutex> lock(mu_);
  DropIdle(Clock::now());
  size_t held = 0;
  for (const auto& [key, zone] : zones_) held += zone.cached ? 1 : 0;
  return held;
}

ZoneListings::Write::Write(Write&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      change_(std::move(other.change_)),
      began_(other.began_) {}

ZoneListings::Write::~Write() {
  if (owner_) owner_->EndWrite(change_, began_);
}

}  // namespace zarvo::internal::api

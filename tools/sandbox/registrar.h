// The registrar behind the sandbox: the JSON-RPC methods the provider calls, over an
// in-memory store, without any HTTP. Replies have the shape the provider reads:
// {"code": <result code>, "msg": <text>, "resData": <result>}.
//
// Result codes: 1000 success, 1500 logged out, 2000 unknown method, 2002 no session
// (call "account.login" first), 2003 a required parameter is missing, 2005 a parameter
// has the wrong form, 2200 wrong credentials or an account that waits for its TAN
// unlock, 2302 the object exists already, 2303 the object does not exist.
//
// Thread-safe: one lock guards the whole store.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tools::sandbox {

struct RegistrarOptions {
  std::string username = "sandbox-user";
  std::string password = "sandbox-password";
  // When not empty, each new session starts locked: "account.info" answers 2200 and
  // every other method but "account.unlock" and "account.logout" is refused with 2200
  // until "account.unlock" is called with this TAN.
  std::string tan;
  // Lists records as many registrars do: "nameserver.info" gives each record's name fully
  // qualified and in lower case (the apex as the domain itself), and the host names that
  // CNAME, MX and NS records and SRV targets point at with a final dot. The store keeps
  // what was sent; only the listing spells it so.
  bool fqdn_names = false;
};

// The outcome of one method call.
struct RegistrarReply {
  nlohmann::json body;
  // A session that "account.login" opened; the HTTP layer hands it out as a cookie.
  std::optional<std::string> new_session;
};

class Registrar {
 public:
  explicit Registrar(RegistrarOptions options);

  // Runs `method` with `params` (a JSON object) for the session `session_id` ("" when the
  // request carried none).
  RegistrarReply Handle(std::string_view method, const nlohmann::json& params,
                        std::string_view session_id);

  // The whole store as JSON, for tests that check what a call changed:
  // {"domains": {...}, "contacts": {...}, "records": {...}, "dnskeys": {...}}.
  nlohmann::json Snapshot() const;

  static constexpr const char* kSessionCookie = "ZSESSION";

 private:
  struct Session {
    bool unlocked = false;
  };

  nlohmann::json Dispatch(std::string_view method, const nlohmann::json& params);
  nlohmann::json DomainCreate(const nlohmann::json& params);
  nlohmann::json DomainInfo(const nlohmann::json& params);
  nlohmann::json DomainUpdate(const nlohmann::json& params);
  nlohmann::json DomainDelete(const nlohmann::json& params);
  nlohmann::json ContactCreate(const nlohmann::json& params);
  nlohmann::json ContactInfo(const nlohmann::json& params);
  nlohmann::json ContactUpdate(const nlohmann::json& params);
  nlohmann::json ContactDelete(const nlohmann::json& params);
  nlohmann::json RecordCreate(const nlohmann::json& params);
  nlohmann::json NameserverInfo(const nlohmann::json& params);
  nlohmann::json RecordUpdate(const nlohmann::json& params);
  nlohmann::json RecordDelete(const nlohmann::json& params);
  nlohmann::json DnskeyAdd(const nlohmann::json& params);
  nlohmann::json DnskeyList(const nlohmann::json& params);
  nlohmann::json DnskeyDelete(const nlohmann::json& params);

  const RegistrarOptions options_;
  mutable std::mutex mu_;
  uint64_t session_counter_ = 0;
  std::map<std::string, Session, std::less<>> sessions_;
  int64_t next_id_ = 1000001;
  std::map<std::string, nlohmann::json> domains_;  // by name
  std::map<int64_t, nlohmann::json> contacts_;     // by id
  std::set<std::string> zones_;                    // domains with a DNS zone
  std::map<int64_t, nlohmann::json> records_;      // by id; each holds its "domain"
  std::map<int64_t, nlohmann::json> dnskeys_;      // by id
};

}  // namespace tools::sandbox

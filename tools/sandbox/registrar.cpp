#include "sandbox/registrar.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "sandbox/dnssec_digest.h"
#include "tfplugin/ascii.h"
#include "zarvo/internal/dns/names.h"

namespace tools::sandbox {

namespace {

using nlohmann::json;

json Reply(int code, std::string msg, json res_data = nullptr) {
  json reply = {{"code", code}, {"msg", std::move(msg)}};
  if (!res_data.is_null()) reply["resData"] = std::move(res_data);
  return reply;
}

json Ok(json res_data = nullptr) {
  return Reply(1000, "Command completed successfully", std::move(res_data));
}

json Missing(std::string_view name) {
  return Reply(2003, "Required parameter missing: " + std::string(name));
}

json BadValue(std::string_view name) {
  return Reply(2005, "Parameter value syntax error: " + std::string(name));
}

json NotFound(std::string_view what) {
  return Reply(2303, "Object does not exist: " + std::string(what));
}

const json* Param(const json& params, std::string_view name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &*it;
}

// An integer given as a whole JSON number or as decimal text, as the provider sends ids
// both ways.
std::optional<int64_t> AsInteger(const json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9e18) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    int64_t n = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    if (res.ec == std::errc() && res.ptr == s.data() + s.size() && !s.empty()) return n;
  }
  return std::nullopt;
}

bool IsStringList(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& e : value) {
    if (!e.is_string()) return false;
  }
  return true;
}

bool IsStringMap(const json& value) {
  if (!value.is_object()) return false;
  for (const auto& [k, v] : value.items()) {
    if (!v.is_string()) return false;
  }
  return true;
}

// Checks one optional member against `valid` and copies it into `target` when present.
// Returns an error reply when the member has the wrong form.
template <class Valid>
std::optional<json> CopyIfPresent(const json& params, std::string_view name, json& target,
                                  Valid valid) {
  const json* value = Param(params, name);
  if (!value) return std::nullopt;
  if (!valid(*value)) return BadValue(name);
  target[std::string(name)] = *value;
  return std::nullopt;
}

bool IsString(const json& v) { return v.is_string(); }
bool IsBool(const json& v) { return v.is_boolean(); }
bool IsInteger(const json& v) { return AsInteger(v).has_value() && v.is_number(); }

const char* const kContactIds[] = {"registrant", "admin", "tech", "billing"};
const char* const kRenewalModes[] = {"AUTORENEW", "AUTODELETE", "AUTOEXPIRE"};
const char* const kContactTypes[] = {"ORG", "PERSON", "ROLE"};
const char* const kContactTexts[] = {"name", "org",   "street", "city",  "pc",     "sp",
                                     "cc",   "voice", "fax",    "email", "remarks"};
const char* const kRecordTexts[] = {"name",
                                    "type",
                                    "content",
                                    "urlRedirectType",
                                    "urlRedirectTitle",
                                    "urlRedirectDescription",
                                    "urlRedirectFavIcon",
                                    "urlRedirectKeywords"};

std::string WithFinalDot(std::string name) {
  if (!name.empty() && name.back() != '.') name += '.';
  return name;
}

// A listed record as a registrar that qualifies every name spells it.
void SpellQualified(json& entry, const std::string& domain) {
  std::string name = entry.value("name", "");
  entry["name"] = tfplugin::AsciiLower(zarvo::internal::dns::Fqdn(name, domain));
  const std::string type = entry["type"].get<std::string>();
  const std::string content = entry["content"].get<std::string>();
  if (type == "CNAME" || type == "MX" || type == "NS") {
    entry["content"] = WithFinalDot(content);
  } else if (type == "SRV") {
    size_t blank = content.find_last_of(' ');
    if (blank != std::string::npos) {
      entry["content"] = content.substr(0, blank + 1) + WithFinalDot(content.substr(blank + 1));
    }
  }
}

bool IsRenewalMode(const json& v) {
  if (!v.is_string()) return false;
  for (const char* mode : kRenewalModes) {
    if (v == mode) return true;
  }
  return false;
}

}  // namespace

Registrar::Registrar(RegistrarOptions options) : options_(std::move(options)) {}

RegistrarReply Registrar::Handle(std::string_view method, const json& params,
                                 std::string_view session_id) {
  std::lock_guard<std::mutex> lock(mu_);
  RegistrarReply reply;
  if (method == "account.login") {
    const json* user = Param(params, "user");
    const json* pass = Param(params, "pass");
    if (!user || !pass) {
      reply.body = Missing(!user ? "user" : "pass");
    } else if (*user != options_.username || *pass != options_.password) {
      reply.body = Reply(2200, "Authentication error");
    } else {
      static thread_local std::mt19937_64 random{std::random_device{}()};
      char id[40];
      std::snprintf(id, sizeof id, "%016llx%04llx", static_cast<unsigned long long>(random()),
                    static_cast<unsigned long long>(++session_counter_ & 0xFFFF));
      sessions_[id] = Session{options_.tan.empty()};
      reply.new_session = id;
      reply.body = Ok();
    }
    return reply;
  }
  auto session = sessions_.find(session_id);
  if (session == sessions_.end()) {
    reply.body = Reply(2002, "Command use error: not logged in");
    return reply;
  }
  if (method == "account.logout") {
    sessions_.erase(session);
    reply.body = Reply(1500, "Command completed successfully; ending session");
    return reply;
  }
  if (method == "account.unlock") {
    const json* tan = Param(params, "tan");
    if (!tan) {
      reply.body = Missing("tan");
    } else if (options_.tan.empty()) {
      reply.body = Reply(2400, "Command failed: account is not locked");
    } else if (*tan != options_.tan) {
      reply.body = Reply(2200, "Authentication error: wrong TAN");
    } else {
      session->second.unlocked = true;
      reply.body = Ok();
    }
    return reply;
  }
  if (!session->second.unlocked) {
    reply.body = Reply(2200, "Authentication error: unlock the account with a mobile TAN");
    return reply;
  }
  if (method == "account.info") {
    reply.body = Ok({{"account", {{"username", options_.username}}}});
    return reply;
  }
  reply.body = Dispatch(method, params.is_object() ? params : json::object());
  return reply;
}

json Registrar::Dispatch(std::string_view method, const json& params) {
  if (method == "domain.create") return DomainCreate(params);
  if (method == "domain.info") return DomainInfo(params);
  if (method == "domain.update") return DomainUpdate(params);
  if (method == "domain.delete") return DomainDelete(params);
  if (method == "contact.create") return ContactCreate(params);
  if (method == "contact.info") return ContactInfo(params);
  if (method == "contact.update") return ContactUpdate(params);
  if (method == "contact.delete") return ContactDelete(params);
  if (method == "nameserver.createRecord") return RecordCreate(params);
  if (method == "nameserver.info") return NameserverInfo(params);
  if (method == "nameserver.updateRecord") return RecordUpdate(params);
  if (method == "nameserver.deleteRecord") return RecordDelete(params);
  if (method == "dnssec.adddnskey") return DnskeyAdd(params);
  if (method == "dnssec.listkeys") return DnskeyList(params);
  if (method == "dnssec.deletednskey") return DnskeyDelete(params);
  return Reply(2000, "Unknown command: " + std::string(method));
}

// --- domains -------------------------------------------------------------------------

json Registrar::DomainCreate(const json& params) {
  const json* name = Param(params, "domain");
  if (!name) return Missing("domain");
  if (!name->is_string() || name->get_ref<const std::string&>().empty()) {
    return BadValue("domain");
  }
  if (domains_.count(*name)) return Reply(2302, "Object exists: " + name->get<std::string>());
  if (!Param(params, "period")) return Missing("period");
  json domain = {{"domain", *name},      {"roId", next_id_},
                 {"ns", json::array()},  {"renewalMode", "AUTORENEW"},
                 {"transferLock", true}, {"extData", json::object()},
                 {"status", "ok"}};
  for (const char* id : kContactIds) {
    if (!Param(params, id)) return Missing(id);
    if (auto bad = CopyIfPresent(params, id, domain, IsInteger)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "period", domain,
                               [](const json& v) { return v.is_string() || v.is_number(); })) {
    return *bad;
  }
  if (auto bad = CopyIfPresent(params, "ns", domain, IsStringList)) return *bad;
  if (auto bad = CopyIfPresent(params, "renewalMode", domain, IsRenewalMode)) return *bad;
  if (auto bad = CopyIfPresent(params, "transferLock", domain, IsBool)) return *bad;
  if (auto bad = CopyIfPresent(params, "extData", domain, IsStringMap)) return *bad;
  int64_t ro_id = next_id_++;
  domains_[*name] = domain;
  zones_.insert(*name);
  return Ok({{"roId", ro_id}});
}

json Registrar::DomainInfo(const json& params) {
  const json* name = Param(params, "domain");
  if (!name) return Missing("domain");
  if (!name->is_string()) return BadValue("domain");
  auto it = domains_.find(*name);
  if (it == domains_.end()) return NotFound(name->get<std::string>());
  return Ok(it->second);
}

json Registrar::DomainUpdate(const json& params) {
  const json* name = Param(params, "domain");
  if (!name) return Missing("domain");
  if (!name->is_string()) return BadValue("domain");
  auto it = domains_.find(*name);
  if (it == domains_.end()) return NotFound(name->get<std::string>());
  json updated = it->second;
  for (const char* id : kContactIds) {
    if (auto bad = CopyIfPresent(params, id, updated, IsInteger)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "period", updated,
                               [](const json& v) { return v.is_string() || v.is_number(); })) {
    return *bad;
  }
  if (auto bad = CopyIfPresent(params, "ns", updated, IsStringList)) return *bad;
  if (auto bad = CopyIfPresent(params, "renewalMode", updated, IsRenewalMode)) return *bad;
  if (auto bad = CopyIfPresent(params, "transferLock", updated, IsBool)) return *bad;
  if (auto bad = CopyIfPresent(params, "extData", updated, IsStringMap)) return *bad;
  it->second = std::move(updated);
  return Ok();
}

json Registrar::DomainDelete(const json& params) {
  const json* name = Param(params, "domain");
  if (!name) return Missing("domain");
  if (!name->is_string()) return BadValue("domain");
  if (!domains_.erase(*name)) return NotFound(name->get<std::string>());
  return Ok();
}

// --- contacts ------------------------------------------------------------------------

json Registrar::ContactCreate(const json& params) {
  for (const char* required : {"type", "name", "street", "city", "pc", "cc", "voice", "email"}) {
    if (!Param(params, required)) return Missing(required);
  }
  const json& type = params["type"];
  bool known_type = false;
  for (const char* t : kContactTypes) known_type = known_type || type == t;
  if (!known_type) return BadValue("type");
  int64_t id = next_id_++;
  json contact = {{"id", id}, {"roId", id}, {"type", type}, {"protection", false}};
  for (const char* field : kContactTexts) contact[field] = "";
  for (const char* field : kContactTexts) {
    if (auto bad = CopyIfPresent(params, field, contact, IsString)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "protection", contact, IsBool)) return *bad;
  contacts_[id] = std::move(contact);
  return Ok({{"id", id}});
}

json Registrar::ContactInfo(const json& params) {
  const json* id_param = Param(params, "id");
  if (!id_param) return Missing("id");
  auto id = AsInteger(*id_param);
  if (!id) return BadValue("id");
  auto it = contacts_.find(*id);
  if (it == contacts_.end()) return NotFound("contact " + std::to_string(*id));
  json contact = it->second;
  // The registrar reports the whois protection as a word, not as a JSON boolean.
  contact["protection"] = contact["protection"].get<bool>() ? "1" : "0";
  return Ok({{"contact", std::move(contact)}});
}

json Registrar::ContactUpdate(const json& params) {
  const json* id_param = Param(params, "id");
  if (!id_param) return Missing("id");
  auto id = AsInteger(*id_param);
  if (!id) return BadValue("id");
  auto it = contacts_.find(*id);
  if (it == contacts_.end()) return NotFound("contact " + std::to_string(*id));
  json updated = it->second;
  for (const char* field : kContactTexts) {
    if (auto bad = CopyIfPresent(params, field, updated, IsString)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "protection", updated, IsBool)) return *bad;
  it->second = std::move(updated);
  return Ok();
}

json Registrar::ContactDelete(const json& params) {
  const json* id_param = Param(params, "id");
  if (!id_param) return Missing("id");
  auto id = AsInteger(*id_param);
  if (!id) return BadValue("id");
  auto it = contacts_.find(*id);
  if (it == contacts_.end()) return NotFound("contact " + std::to_string(*id));
  for (const auto& [name, domain] : domains_) {
    for (const char* role : kContactIds) {
      if (AsInteger(domain[role]) == *id) {
        return Reply(2305, "Object association prohibits operation: used by " + name);
      }
    }
  }
  contacts_.erase(it);
  return Ok();
}

// --- nameserver records --------------------------------------------------------------

json Registrar::RecordCreate(const json& params) {
  for (const char* required : {"domain", "type", "content"}) {
    if (!Param(params, required)) return Missing(required);
  }
  if (!params["domain"].is_string() || params["domain"].get_ref<const std::string&>().empty()) {
    return BadValue("domain");
  }
  int64_t id = next_id_++;
  json record = {
      {"id", id}, {"domain", params["domain"]}, {"name", ""}, {"ttl", 3600}, {"prio", 0}};
  for (const char* field : kRecordTexts) {
    if (auto bad = CopyIfPresent(params, field, record, IsString)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "ttl", record, IsInteger)) return *bad;
  if (auto bad = CopyIfPresent(params, "prio", record, IsInteger)) return *bad;
  if (auto bad = CopyIfPresent(params, "urlAppend", record, IsBool)) return *bad;
  zones_.insert(params["domain"].get<std::string>());
  records_[id] = std::move(record);
  return Ok({{"id", id}});
}

json Registrar::NameserverInfo(const json& params) {
  const json* name = Param(params, "domain");
  if (!name) return Missing("domain");
  if (!name->is_string()) return BadValue("domain");
  if (!zones_.count(*name)) return NotFound("zone " + name->get<std::string>());
  json list = json::array();
  for (const auto& [id, record] : records_) {
    if (record["domain"] != *name) continue;
    json entry = record;
    entry.erase("domain");
    if (options_.fqdn_names) SpellQualified(entry, name->get<std::string>());
    list.push_back(std::move(entry));
  }
  return Ok({{"domain", *name}, {"count", list.size()}, {"record", std::move(list)}});
}

json Registrar::RecordUpdate(const json& params) {
  const json* id_param = Param(params, "id");
  if (!id_param) return Missing("id");
  auto id = AsInteger(*id_param);
  if (!id) return BadValue("id");
  auto it = records_.find(*id);
  if (it == records_.end()) return NotFound("record " + std::to_string(*id));
  json updated = it->second;
  for (const char* field : kRecordTexts) {
    if (auto bad = CopyIfPresent(params, field, updated, IsString)) return *bad;
  }
  if (auto bad = CopyIfPresent(params, "ttl", updated, IsInteger)) return *bad;
  if (auto bad = CopyIfPresent(params, "prio", updated, IsInteger)) return *bad;
  if (auto bad = CopyIfPresent(params, "urlAppend", updated, IsBool)) return *bad;
  it->second = std::move(updated);
  return Ok();
}

json Registrar::RecordDelete(const json& params) {
  const json* id_param = Param(params, "id");
  if (!id_param) return Missing("id");
  auto id = AsInteger(*id_param);
  if (!id) return BadValue("id");
  if (!records_.erase(*id)) return NotFound("record " + std::to_string(*id));
  return Ok();
}

// --- DNSSEC keys ---------------------------------------------------------------------

json Registrar::DnskeyAdd(const json& params) {
  const json* domain = Param(params, "domainName");
  const json* text = Param(params, "dnskey");
  if (!domain) return Missing("domainName");
  if (!text) return Missing("dnskey");
  if (!domain->is_string() || !text->is_string())
    return BadValue(!domain->is_string() ? "domainName" : "dnskey");
  auto key = ParseDnskey(text->get<std::string>());
  if (!key) return BadValue("dnskey");
  std::string owner = key->owner;
  if (!owner.empty() && owner.back() == '.') owner.pop_back();
  if (!tfplugin::EqualIgnoringAsciiCase(owner, domain->get_ref<const std::string&>())) {
    return Reply(2005, "Parameter value syntax error: dnskey owner does not match domainName");
  }
  auto ds = ComputeDs(*key);
  if (!ds) return BadValue("dnskey");
  for (const auto& [id, stored] : dnskeys_) {
    if (stored["ownerName"] == *domain && stored["digest"] == ds->digest_hex) {
      return Reply(2302, "Object exists: key " + std::to_string(id));
    }
  }
  int64_t id = next_id_++;
  dnskeys_[id] = {{"id", std::to_string(id)},
                  {"ownerName", *domain},
                  {"publicKey", key->public_key_base64},
                  {"digest", ds->digest_hex},
                  {"status", "ACTIVE"},
                  {"algorithmId", std::to_string(key->algorithm)},
                  {"digestTypeId", std::to_string(ds->digest_type)},
                  {"flagId", std::to_string(key->flags)},
                  {"keyTag", std::to_string(ds->key_tag)}};
  const json* calculate = Param(params, "calculateDigest");
  if (calculate && *calculate == true) return Ok({{"ds", ds->Text()}});
  return Ok(json::object());
}

json Registrar::DnskeyList(const json& params) {
  const json* domain = Param(params, "domainName");
  if (!domain) return Missing("domainName");
  const json* digest = Param(params, "digest");
  json list = json::array();
  for (const auto& [id, key] : dnskeys_) {
    if (key["ownerName"] != *domain) continue;
    if (digest && digest->is_string() && !digest->get_ref<const std::string&>().empty() &&
        !tfplugin::EqualIgnoringAsciiCase(key["digest"].get_ref<const std::string&>(),
                                          digest->get_ref<const std::string&>())) {
      continue;
    }
    list.push_back(key);
  }
  return Ok(std::move(list));
}

json Registrar::DnskeyDelete(const json& params) {
  const json* key = Param(params, "key");
  if (!key) return Missing("key");
  auto id = AsInteger(*key);
  if (!id) return BadValue("key");
  if (!dnskeys_.erase(*id)) return NotFound("key " + std::to_string(*id));
  return Ok();
}

json Registrar::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  json snapshot = {{"domains", json::object()},
                   {"contacts", json::object()},
                   {"records", json::object()},
                   {"dnskeys", json::object()}};
  for (const auto& [name, domain] : domains_) snapshot["domains"][name] = domain;
  for (const auto& [id, c] : contacts_) snapshot["contacts"][std::to_string(id)] = c;
  for (const auto& [id, r] : records_) snapshot["records"][std::to_string(id)] = r;
  for (const auto& [id, k] : dnskeys_) snapshot["dnskeys"][std::to_string(id)] = k;
  return snapshot;
}

}  // namespace tools::sandbox

// zarvo-sandbox: runs the local registrar until interrupted, for demos and manual tests.
//
//   zarvo-sandbox [--port N] [--host H] [--user U] [--pass P] [--tan T]
//                 [--cert FILE --key FILE] [--seed-record DOMAIN,NAME,TYPE,CONTENT]...
//                 [--latency-ms N] [--fqdn-names]
//
// --latency-ms delays every answer by N milliseconds, as a distant registrar would; GET
// /sandbox/stats answers the calls and reply bytes per method served so far.
// --fqdn-names lists record names fully qualified in lower case and host names in
// contents with a final dot, as many registrars do.
// Prints the endpoint URL on its first line; point the provider's "api_url" at it. Each
// seeded record stands for one made by hand before Terraform came along (something to
// import): a line "record DOMAIN:ID" follows the URL for each, in the order given.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zarvo-sandbox [--port N] [--host H] [--user U] [--pass P] [--tan T] "
               "[--cert FILE --key FILE] [--seed-record DOMAIN,NAME,TYPE,CONTENT]... "
               "[--latency-ms N] [--fqdn-names]\n");
}

struct SeedRecord {
  std::string domain, name, type, content;
};

// "DOMAIN,NAME,TYPE,CONTENT": NAME may be empty (the zone apex); CONTENT keeps any commas.
bool ParseSeedRecord(const std::string& text, SeedRecord& out) {
  std::string fields[3];
  size_t start = 0;
  for (auto& field : fields) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) return false;
    field = text.substr(start, comma - start);
    start = comma + 1;
  }
  out = {fields[0], fields[1], fields[2], text.substr(start)};
  return !out.domain.empty() && !out.type.empty() && !out.content.empty();
}

// Creates the records through the registrar's own methods, under a session of their own,
// so they look exactly like records made over the API.
bool Seed(tools::sandbox::Registrar& registrar, const tools::sandbox::RegistrarOptions& account,
          const std::vector<SeedRecord>& records) {
  if (records.empty()) return true;
  auto login = registrar.Handle("account.login",
                                {{"user", account.username}, {"pass", account.password}}, "");
  if (!login.new_session) {
    std::fprintf(stderr, "zarvo-sandbox: seeding: login failed: %s\n", login.body.dump().c_str());
    return false;
  }
  if (!account.tan.empty())
    registrar.Handle("account.unlock", {{"tan", account.tan}}, *login.new_session);
  for (const auto& r : records) {
    nlohmann::json params = {{"domain", r.domain}, {"type", r.type}, {"content", r.content}};
    if (!r.name.empty()) params["name"] = r.name;
    auto reply = registrar.Handle("nameserver.createRecord", params, *login.new_session);
    const auto& id = reply.body["resData"]["id"];
    if (reply.body.value("code", 0) != 1000 || !id.is_number()) {
      std::fprintf(stderr, "zarvo-sandbox: seeding %s: %s\n", r.domain.c_str(),
                   reply.body.dump().c_str());
      return false;
    }
    std::printf("record %s:%lld\n", r.domain.c_str(), static_cast<long long>(id.get<double>()));
  }
  registrar.Handle("account.logout", nlohmann::json::object(), *login.new_session);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tools::sandbox::SandboxOptions options;
  options.port = 8080;
  std::vector<SeedRecord> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      Usage();
      return 0;
    }
    if (flag == "--fqdn-names") {
      options.registrar.fqdn_names = true;
      continue;
    }
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    std::string value = argv[++i];
    if (flag == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", value.c_str());
        return 2;
      }
      options.port = static_cast<int>(port);
    } else if (flag == "--latency-ms") {
      char* end = nullptr;
      long ms = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || ms < 0 || ms > 600000) {
        std::fprintf(stderr, "invalid latency (want 0 to 600000 milliseconds): %s\n",
                     value.c_str());
        return 2;
      }
      options.latency = std::chrono::milliseconds(ms);
    } else if (flag == "--host") {
      options.host = value;
    } else if (flag == "--user") {
      options.registrar.username = value;
    } else if (flag == "--pass") {
      options.registrar.password = value;
    } else if (flag == "--tan") {
      options.registrar.tan = value;
    } else if (flag == "--cert") {
      options.cert_file = value;
    } else if (flag == "--key") {
      options.key_file = value;
    } else if (flag == "--seed-record") {
      SeedRecord record;
      if (!ParseSeedRecord(value, record)) {
        std::fprintf(stderr, "invalid --seed-record (want DOMAIN,NAME,TYPE,CONTENT): %s\n",
                     value.c_str());
        return 2;
      }
      seeds.push_back(record);
    } else {
      Usage();
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto sandbox = tools::sandbox::Sandbox::Start(options);
  if (!sandbox) {
    std::fprintf(stderr, "zarvo-sandbox: %s\n", sandbox.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*sandbox)->Url().c_str());
  if (!Seed((*sandbox)->GetRegistrar(), options.registrar, seeds)) return 1;
  std::fprintf(stderr, "user %s; stop with Ctrl-C\n", options.registrar.username.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  (*sandbox)->Stop();
  return 0;
}

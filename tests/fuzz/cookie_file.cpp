// The session cookie file as other provider processes, older versions or a damaged disk
// may leave it. Input: the text a jar loads, optionally followed by a NUL byte and the
// text another process writes to the file before the jar saves. Properties:
// - loading fails exactly when the text is not JSON, with a UTF-8 message;
// - a save merges the file it finds and loses no cookie: for every cookie (registrable
//   domain and identity) of both texts the file holds the newest copy, unless that copy
//   is a removal old enough to prune;
// - what a save writes decodes without a problem, and a fresh jar loads it and saves it
//   back byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.h"
#include "tfplugin/log.h"
#include "zarvo/internal/api/cookie_entry.h"
#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/cookie_json.h"
#include "zarvo/internal/api/cookie_url.h"
#include "zarvo/internal/api/utf8.h"

namespace {

namespace api = zarvo::internal::api;
namespace fs = std::filesystem;
using zarvo_fuzz::Printable;

// A fixed clock: which entries a load or save prunes must not depend on when it runs.
std::chrono::system_clock::time_point Now() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1717200000));  // 2024-06-01
}

// One directory per process, in memory where the machine offers it: every input writes
// a few small files.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/zarvo-cookie-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path File(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

const ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The jar, or nothing when loading fails. The failure's message ends up in the provider's
// configure diagnostic, which the host's protobuf decoder refuses unless it is UTF-8.
std::shared_ptr<api::CookieJar> LoadJar(const fs::path& file) {
  api::CookieJarOptions options;
  options.filename = file.string();
  options.now = Now;
  auto jar = api::CookieJar::New(options);
  if (jar) return *jar;
  FUZZ_CHECK(api::IsValidUtf8(jar.error().Message()),
             "the load error is not UTF-8: " + Printable(jar.error().Message()));
  return nullptr;
}

// An entry as the file writes it, so that entries compare field by field.
std::string EntryText(const api::CookieEntry& e) { return api::EncodeCookieFile({&e}); }

std::string CookieKey(const api::CookieEntry& e) {
  return api::RegistrableDomain(e.canonical_host) + "\n" + e.Identity();
}

// The store as the documented rules build it: merging a file takes an entry with a host
// when no entry of its cookie is held or the held one was updated earlier; pruning drops
// removals (expired entries) updated 24 hours or more ago.
class ExpectedStore {
 public:
  void Merge(std::string_view text) {
    auto decoded = api::DecodeCookieFile(text);
    if (!decoded || decoded->format_problem) return;
    for (auto& e : decoded->entries) {
      if (e.canonical_host.empty()) continue;
      auto [it, fresh] = entries_.try_emplace(CookieKey(e), e);
      if (!fresh && e.updated > it->second.updated) it->second = e;
    }
  }
  void Prune() {
    const api::CookieTime now = api::CookieTime::FromClock(Now());
    std::erase_if(entries_, [&](const auto& item) {
      const api::CookieEntry& e = item.second;
      return e.expires <= now && e.updated.PlusSeconds(24 * 60 * 60) <= now;
    });
  }
  const std::map<std::string, api::CookieEntry>& Entries() const { return entries_; }

 private:
  std::map<std::string, api::CookieEntry> entries_;
};

void CheckSavedFile(const std::string& saved, const ExpectedStore& expected) {
  auto decoded = api::DecodeCookieFile(saved);
  FUZZ_CHECK(decoded.has_value() && !decoded->format_problem,
             "the saved file does not read back: " + Printable(saved));
  std::map<std::string, const api::CookieEntry*> got;
  for (const auto& e : decoded->entries) {
    FUZZ_CHECK(!e.canonical_host.empty(), "a saved entry has no host: " + Printable(saved));
    FUZZ_CHECK(got.emplace(CookieKey(e), &e).second,
               "the saved file holds one cookie twice: " + Printable(saved));
  }
  for (const auto& [key, want] : expected.Entries()) {
    auto it = got.find(key);
    FUZZ_CHECK(it != got.end(),
               "the save lost " + Printable(EntryText(want)) + "\n  file: " + Printable(saved));
    FUZZ_CHECK(EntryText(*it->second) == EntryText(want),
               "the save kept " + Printable(EntryText(*it->second)) + "\n  instead of " +
                   Printable(EntryText(want)));
  }
  FUZZ_CHECK(got.size() == expected.Entries().size(),
             "the save wrote cookies that no file held: " + Printable(saved));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Discarded files are logged; the log would drown the fuzzer's.
  tfplugin::log::SetSinkForTesting([](std::string_view) {});
  (void)Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view loaded = input.substr(0, nul);
  std::string_view merged = nul == std::string_view::npos ? loaded : input.substr(nul + 1);

  const fs::path file = Scratch().File("cookies.json");
  WriteFile(file, loaded);
  auto jar = LoadJar(file);
  bool is_json = api::DecodeCookieFile(loaded).has_value();
  FUZZ_CHECK((jar != nullptr) == is_json,
             std::string(is_json ? "JSON that does not load: " : "not JSON, yet it loads: ") +
                 Printable(loaded));
  if (!jar) return 0;

  // Another process replaces the file before this one saves.
  WriteFile(file, merged);
  auto saved = jar->Save();
  FUZZ_CHECK(saved.has_value(), "save failed: " + saved.error().Message());
  std::string text = ReadFile(file);

  ExpectedStore expected;
  expected.Merge(loaded);
  expected.Prune();
  expected.Merge(merged);
  expected.Prune();
  CheckSavedFile(text, expected);

  const fs::path copy = Scratch().File("copy.json");
  WriteFile(copy, text);
  auto reloaded = LoadJar(copy);
  FUZZ_CHECK(reloaded != nullptr, "the saved file does not load: " + Printable(text));
  auto saved_again = reloaded->Save();
  FUZZ_CHECK(saved_again.has_value(), "second save failed: " + saved_again.error().Message());
  std::string text_again = ReadFile(copy);
  FUZZ_CHECK(text_again == text,
             "saved " + Printable(text) + "\n  loaded and saved again: " + Printable(text_again));
  return 0;
}

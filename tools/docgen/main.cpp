// docgen <repo root>          writes docs/ from the provider's schema and examples/
// docgen --check <repo root>  exits 1 listing the pages that differ from the generated ones
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "docgen/render.h"
#include "zarvo/provider.h"

namespace {

namespace fs = std::filesystem;

// What the schema cannot tell: each resource type's purpose and its import ID.
const std::map<std::string, docgen::ResourceNotes>& Notes() {
  static const std::map<std::string, docgen::ResourceNotes> notes = {
      {"zarvo_domain",
       {"Registers a domain and manages its nameservers, contacts, renewal mode and transfer "
        "lock.",
        "<domain name>"}},
      {"zarvo_domain_contact",
       {"Manages a contact handle that domains name as their registrant, admin, tech or billing "
        "contact.",
        "<contact id>"}},
      {"zarvo_nameserver_record",
       {"Manages a DNS record of a domain hosted on the registrar's nameservers, including URL "
        "and frame redirections.",
        "<domain>:<record id> or <domain>:<name>:<type>[:<content>]"}},
      {"zarvo_dnssec_key",
       {"Manages a DNSSEC key of a domain; the registrar computes its digest.",
        "<domain>/<digest>"}},
  };
  return notes;
}

bool ReadText(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

int Usage() {
  std::cerr << "usage: docgen [--check] <repo root>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (root.empty()) {
      root = arg;
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();

  auto provider = zarvo::Provider();
  for (const auto& [type, resource] : provider->resources) {
    if (!Notes().count(type)) {
      std::cerr << "docgen: no description and import ID for " << type << "\n";
      return 1;
    }
  }
  auto read_example = [&](const std::string& rel) {
    std::string text;
    ReadText(fs::path(root) / rel, text);
    return text;
  };
  auto pages = docgen::RenderPages(*provider, Notes(), read_example);

  int differing = 0;
  for (const auto& [rel, content] : pages) {
    fs::path path = fs::path(root) / rel;
    std::string current;
    bool exists = ReadText(path, current);
    if (exists && current == content) continue;
    if (check) {
      std::cout << rel << (exists ? " differs from the generated page\n" : " is missing\n");
      ++differing;
      continue;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
      std::cerr << "docgen: cannot write " << path << "\n";
      return 1;
    }
    std::cout << "wrote " << rel << "\n";
  }
  // Pages of types and functions that no longer exist would otherwise linger.
  for (const char* folder : {"docs/resources", "docs/data-sources", "docs/functions"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(root) / folder, ec)) {
      std::string rel = std::string(folder) + "/" + entry.path().filename().string();
      if (entry.path().extension() != ".md" || pages.count(rel)) continue;
      if (check) {
        std::cout << rel << " has nothing to document\n";
        ++differing;
      } else {
        fs::remove(entry.path(), ec);
        std::cout << "removed " << rel << "\n";
      }
    }
  }
  if (check && differing > 0) {
    std::cout << differing << " page(s) out of date; run: docgen " << root << "\n";
    return 1;
  }
  return 0;
}

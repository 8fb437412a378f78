/*
 * Builds the text that debug mode prints. ReattachJson maps the provider address to its connection
 * details. ShellSingleQuote wraps that JSON for a POSIX shell, and ReattachInstructions joins both
 * into the terminal message.
 */
#include "tfplugin/serve/reattach.h"

#include <nlohmann/json.hpp>

#include "tfplugin/serve/handshake.h"

namespace tfplugin::serve {

std::string ReattachJson(const ReattachConfig& config) {
  // Member order as the host's own tooling writes it, for people comparing the two.
  nlohmann::ordered_json addr;
  addr["Network"] = config.network;
  addr["String"] = config.address;
  nlohmann::ordered_json entry;
  entry["Protocol"] = "grpc";
  entry["ProtocolVersion"] = kProviderProtocolVersion;
  entry["Pid"] = config.pid;
  entry["Test"] = true;
  entry["Addr"] = std::move(addr);
  nlohmann::ordered_json root;
  root[config.provider_address] = std::move(entry);
  // Compact output with non-ASCII left unescaped; invalid UTF-8 in any string is replaced instead
  // of throwing.
  return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ShellSingleQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, writes the quote inside double quotes, then reopens, so it's becomes
      // 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string ReattachInstructions(const ReattachConfig& config) {
  constexpr std::string_view kVariable = "TF_REATTACH_PROVIDERS";
  std::string text = "Provider started. To attach Terraform CLI, set the ";
  text += kVariable;
  text += " environment variable with the following:\n\n";
  text += "\t";
  text += kVariable;
  text += "=" + ShellSingleQuote(ReattachJson(config)) + "\n\n";
  return text;
}

}  // namespace tfplugin::serve

// What debug mode prints instead of the handshake: the reattach configuration that a
// person exports as TF_REATTACH_PROVIDERS so that host runs connect to this process
// instead of starting their own.
#pragma once

#include <string>
#include <string_view>

namespace tfplugin::serve {

struct ReattachConfig {
  std::string provider_address;  // key of the JSON object
  int pid = 0;
  std::string network = "unix";
  std::string address;
};

// The compact JSON object, e.g.
// {"provider":{"Protocol":"grpc","ProtocolVersion":5,"Pid":1,"Test":true,
//              "Addr":{"Network":"unix","String":"/tmp/plugin1"}}}
std::string ReattachJson(const ReattachConfig& config);

// The text for the terminal: the instruction line, an empty line, the shell assignment
// TF_REATTACH_PROVIDERS='<json>' (each single quote written so that a POSIX shell reads it
// back), and one more empty line.
std::string ReattachInstructions(const ReattachConfig& config);

// Wraps text in single quotes for a POSIX shell.
std::string ShellSingleQuote(std::string_view text);

}  // namespace tfplugin::serve

// The provider executable's command line, parsed with the rules of Go's flag package so
// that it accepts and rejects exactly what a Go provider would: one boolean option
// "debug", written with one or two dashes, its value joined only with "=".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tfplugin::serve {

struct CommandLine {
  bool debug = false;
  // Set when the process must end right away: 0 after a help request, 2 after a bad
  // command line. The usage text (and the error) has then been printed.
  std::optional<int> exit_status;
};

// Parses argv; on a help request or an error prints the usage text (and the error) on
// standard error.
CommandLine ParseCommandLine(int argc, char** argv);

struct ParsedArguments {
  CommandLine command_line;
  std::string error_output;  // what belongs on standard error; empty when parsing succeeded
};

// The parser itself, with the program name and the arguments after it; prints nothing.
ParsedArguments ParseArguments(std::string_view program, const std::vector<std::string>& args);

// "Usage of <program>:" and the option with its help text.
std::string UsageText(std::string_view program);

}  // namespace tfplugin::serve

/*
 * Parses arguments left to right like Go's flag package, stopping at the first non-option. A
 * failure yields status 2 with the message and the usage text, a help request yields 0 with the
 * usage only, and ParseCommandLine prints that output on descriptor 2.
 */
#include "tfplugin/serve/command_line.h"

#include <array>

#include "tfplugin/serve/fd_io.h"
#include "tfplugin/go_quote.h"

namespace tfplugin::serve {

namespace {

constexpr std::string_view kDebugName = "debug";
constexpr std::string_view kDebugHelp =
    "set to true to run the provider with support for debuggers like delve";

// strconv.ParseBool: the only spellings a Go boolean option accepts.
std::optional<bool> ParseGoBool(std::string_view s) {
  // Any other spelling, including "yes" or an empty value, is rejected.
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (s == t) return true;
  }
  for (auto f : kFalse) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// Go names the program by argv[0]; the base name keeps the text the same however the
// executable was started.
std::string_view BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ParsedArguments Fail(std::string_view program, std::string message) {
  ParsedArguments parsed;
  // Status 2 marks a bad command line, as opposed to 0 after a help request.
  parsed.command_line.exit_status = 2;
  parsed.error_output = std::move(message) + "\n" + UsageText(program);
  return parsed;
}

}  // namespace

std::string UsageText(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  text += "  -" + std::string(kDebugName) + "\n    \t" + std::string(kDebugHelp) + "\n";
  return text;
}

ParsedArguments ParseArguments(std::string_view program, const std::vector<std::string>& args) {
  ParsedArguments parsed;
  for (const std::string& arg : args) {
    // The first argument that is not an option ends the list; "--" ends it and is dropped.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;

    std::string_view name = std::string_view(arg).substr(dashes);
    // The name must not be empty or start with another dash or "=", so "---x", "-=x" and "--="
    // fail here.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(program, "bad flag syntax: " + arg);
    }
    std::optional<std::string_view> value;
    // The search starts at 1 because position 0 is known not to be "="; "-debug=false" splits into
    // the name "debug" and the value "false".
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }

    if (name != kDebugName) {
      // "-h" and "--help" are not defined options, so they are caught here and stop parsing with
      // status 0.
      if (name == "h" || name == "help") {
        parsed.command_line.exit_status = 0;
        parsed.error_output = UsageText(program);
        return parsed;
      }
      return Fail(program, "flag provided but not defined: -" + std::string(name));
    }
    // A bare "-debug" means true. A following "false" is a non-option and ends parsing, because
    // values attach only with "=".
    if (!value) {
      parsed.command_line.debug = true;
      continue;
    }
    auto flag = ParseGoBool(*value);
    if (!flag) {
      return Fail(program, "invalid boolean value " + GoQuote(*value) + " for -" +
                               std::string(name) + ": parse error");
    }
    parsed.command_line.debug = *flag;
  }
  return parsed;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  // Falls back to "provider" when argv[0] is missing, so the usage text always names a program.
  std::string_view program = argc > 0 && argv[0] ? BaseName(argv[0]) : "provider";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  ParsedArguments parsed = ParseArguments(program, args);
  WriteAll(2, parsed.error_output);
  return parsed.command_line;
}

}  // namespace tfplugin::serve

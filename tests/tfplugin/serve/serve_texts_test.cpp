// The fixed texts of serving: command-line parsing with Go's flag rules, the handshake
// line, Go-style quoting, and the debug-mode reattach block.
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tfplugin/serve/command_line.h"
#include "tfplugin/go_quote.h"
#include "tfplugin/serve/handshake.h"
#include "tfplugin/serve/reattach.h"
#include "tfplugin/serve/server_certificate.h"

namespace tfplugin::serve {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ArgsCase {
  std::vector<std::string> args;
  bool debug;
  std::optional<int> exit_status;
  std::string first_error_line;  // empty: no output
};

TEST(CommandLine, FollowsGoFlagRules) {
  const ArgsCase cases[] = {
      {{}, false, std::nullopt, ""},
      {{"-debug"}, true, std::nullopt, ""},
      {{"--debug"}, true, std::nullopt, ""},
      {{"-debug=t"}, true, std::nullopt, ""},
      {{"-debug=TRUE"}, true, std::nullopt, ""},
      {{"--debug=False"}, false, std::nullopt, ""},
      {{"-debug", "-debug=0"}, false, std::nullopt, ""},   // the last one counts
      {{"-debug", "rest", "-x"}, true, std::nullopt, ""},  // a non-option ends the list
      {{"-", "-debug"}, false, std::nullopt, ""},          // "-" alone is not an option
      {{"--", "-x"}, false, std::nullopt, ""},
      {{"-debug", "true"}, true, std::nullopt, ""},  // a value is only joined with "="
      {{"-h"}, false, 0, "Usage of terraform-provider-zarvo:"},
      {{"-help=1"}, false, 0, "Usage of terraform-provider-zarvo:"},
      {{"-x"}, false, 2, "flag provided but not defined: -x"},
      {{"--x=1"}, false, 2, "flag provided but not defined: -x"},
      {{"-debug="}, false, 2, "invalid boolean value \"\" for -debug: parse error"},
      {{"-debug=1=2"}, false, 2, "invalid boolean value \"1=2\" for -debug: parse error"},
      {{"-debug=yes"}, false, 2, "invalid boolean value \"yes\" for -debug: parse error"},
      {{"-=x"}, false, 2, "bad flag syntax: -=x"},
      {{"---debug"}, false, 2, "bad flag syntax: ---debug"},
  };
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    ParsedArguments parsed = ParseArguments("terraform-provider-zarvo", c.args);
    EXPECT_EQ(parsed.command_line.debug, c.debug) << label;
    EXPECT_EQ(parsed.command_line.exit_status, c.exit_status) << label;
    if (c.first_error_line.empty()) {
      EXPECT_EQ(parsed.error_output, "") << label;
      continue;
    }
    EXPECT_EQ(parsed.error_output.substr(0, parsed.error_output.find('\n')), c.first_error_line)
        << label;
    // Every failure and every help request ends with the usage text.
    EXPECT_TRUE(parsed.error_output.ends_with(UsageText("terraform-provider-zarvo"))) << label;
  }
}

TEST(CommandLine, UsageText) {
  EXPECT_EQ(UsageText("terraform-provider-zarvo"),
            "Usage of terraform-provider-zarvo:\n"
            "  -debug\n"
            "    \tset to true to run the provider with support for debuggers like delve\n");
}

TEST(GoQuote, EscapesLikeGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"x5", R"("x5")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\r\a\b\f\v", R"("\t\n\r\a\b\f\v")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"gr\xC3\xBC\xC3\x9F", "\"gr\xC3\xBC\xC3\x9F\""},  // printable UTF-8 stays
      {"\xC3\x28", R"("\xc3(")"},                        // invalid UTF-8 byte by byte
      {"\xC2\xA0", R"("\u00a0")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(GoQuote(in), want);
}

TEST(Handshake, VersionListAndCookie) {
  EXPECT_THAT(InvalidProtocolVersions(""), IsEmpty());
  EXPECT_THAT(InvalidProtocolVersions("5,6"), IsEmpty());
  EXPECT_THAT(InvalidProtocolVersions("+5,-6"), IsEmpty());
  EXPECT_THAT(InvalidProtocolVersions("6, 5,x,,99999999999999999999"),
              ElementsAre(" 5", "x", "", "99999999999999999999"));
  EXPECT_TRUE(MagicCookieMatches(std::string(kMagicCookieValue).c_str()));
  EXPECT_FALSE(MagicCookieMatches(nullptr));
  EXPECT_FALSE(MagicCookieMatches(""));
  EXPECT_FALSE(MagicCookieMatches((std::string(kMagicCookieValue) + " ").c_str()));
}

TEST(Handshake, LineFormat) {
  HandshakeFields fields;
  fields.address = "/tmp/plugin42";
  EXPECT_EQ(HandshakeLine(fields), "1|5|unix|/tmp/plugin42|grpc|\n");
  fields.multiplex_field = true;
  EXPECT_EQ(HandshakeLine(fields), "1|5|unix|/tmp/plugin42|grpc||false\n");
  // Base64 without padding, whatever the length.
  const std::pair<std::string, std::string> encodings[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A"}};
  for (const auto& [raw, want] : encodings) EXPECT_EQ(RawStdBase64(raw), want);
}

TEST(Reattach, JsonAndShellQuoting) {
  ReattachConfig config{"provider", 1234, "unix", "/tmp/plugin9"};
  EXPECT_EQ(ReattachJson(config),
            R"({"provider":{"Protocol":"grpc","ProtocolVersion":5,"Pid":1234,"Test":true,)"
            R"("Addr":{"Network":"unix","String":"/tmp/plugin9"}}})");
  EXPECT_EQ(ReattachInstructions(config),
            "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS "
            "environment variable with the following:\n\n\tTF_REATTACH_PROVIDERS='" +
                ReattachJson(config) + "'\n\n");

  // What the shell reads back from the quoted text is the text itself.
  config.address = "/tmp/it's here";
  std::string quoted = ShellSingleQuote(ReattachJson(config));
  EXPECT_EQ(quoted.find("'\"'\"'"), quoted.find('\'', 1));
  FILE* sh = ::popen(("printf %s " + quoted).c_str(), "r");
  ASSERT_NE(sh, nullptr);
  std::string echoed;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, sh)) echoed.append(buf, n);
  ::pclose(sh);
  EXPECT_EQ(echoed, ReattachJson(config));
  EXPECT_EQ(nlohmann::json::parse(echoed)["provider"]["Addr"]["String"], "/tmp/it's here");
}

TEST(ServerCertificate, FreshKeyEachTime) {
  auto a = GenerateServerCertificate();
  auto b = GenerateServerCertificate();
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_NE(a->cert_der, b->cert_der);
  EXPECT_NE(a->key_pem, b->key_pem);
  EXPECT_TRUE(CheckPemCertificate(a->cert_pem).has_value());
  EXPECT_FALSE(CheckPemCertificate("not a certificate").has_value());
}

}  // namespace
}  // namespace tfplugin::serve

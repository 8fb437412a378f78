#include "zarvo/internal/api/url.h"

#include <gtest/gtest.h>

namespace zarvo::internal::api {
namespace {

TEST(UrlTest, KeepsTheTextExactlyAsGiven) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/jsonrpc/", "https"},
      {"https://api.example.com/jsonrpc", "https"},
      {"HTTP://api.example.com", "http"},
      {"http://127.0.0.1:8080/a//b/../c?x=1", "http"},
      // Relative references parse; the HTTP layer refuses them later.
      {"", ""},
      {"api.example.com/jsonrpc", ""},
  };
  for (const auto& [text, scheme] : cases) {
    auto url = Url::Parse(text);
    ASSERT_TRUE(url.has_value()) << text << ": " << url.error().Message();
    EXPECT_EQ(url->String(), text);
    EXPECT_EQ(url->Scheme(), scheme) << text;
  }
}

TEST(UrlTest, RejectsMalformedUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"://api.example.com", "parse \"://api.example.com\": missing protocol scheme"},
      {"https://api.example.com/\n",
       "parse \"https://api.example.com/\\n\": "
       "net/url: invalid control character in URL"},
  };
  for (const auto& [text, message] : cases) {
    auto url = Url::Parse(text);
    ASSERT_FALSE(url.has_value()) << text;
    EXPECT_EQ(url.error().Message(), message);
  }
  auto bad_host = Url::Parse("http://[::1/jsonrpc");
  ASSERT_FALSE(bad_host.has_value());
  EXPECT_TRUE(bad_host.error().Message().starts_with("parse \"http://[::1/jsonrpc\": "));
}

}  // namespace
}  // namespace zarvo::internal::api

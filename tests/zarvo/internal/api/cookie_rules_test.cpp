// Storage and matching of cookies in memory (no file involved).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zarvo/internal/api/cookie_jar.h"
#include "zarvo/internal/api/cookie_set_cookie.h"

namespace zarvo::internal::api {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

class CookieRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CookieJarOptions options;
    options.no_persist = true;
    options.now = [this] { return now_; };
    auto jar = CookieJar::New(options);
    ASSERT_TRUE(jar) << jar.error().Message();
    jar_ = *jar;
  }
  system_clock::time_point now_ = system_clock::time_point(seconds(1'700'000'000));
  std::shared_ptr<CookieJar> jar_;
};

TEST_F(CookieRulesTest, SendsCookiesByDomainPathAndScheme) {
  struct Case {
    const char* set_url;
    const char* set_cookie;
    const char* request_url;
    const char* expected;
  };
  const Case cases[] = {
      // Host-only cookies go back to the very host only.
      {"https://api.example.com/rpc", "a=1", "https://api.example.com/rpc", "a=1"},
      {"https://api.example.com/rpc", "a=1", "https://example.com/rpc", ""},
      {"https://api.example.com/rpc", "a=1", "https://x.api.example.com/rpc", ""},
      // A Domain attribute covers the domain and its subdomains.
      {"https://api.example.com/", "a=1; Domain=example.com", "https://www.example.com/", "a=1"},
      {"https://api.example.com/", "a=1; Domain=.EXAMPLE.com", "https://example.com/", "a=1"},
      {"https://api.example.com/", "a=1; Domain=example.com", "https://badexample.com/", ""},
      // ... but not a domain the request host is not in, nor a public suffix.
      {"https://api.example.com/", "a=1; Domain=other.com", "https://other.com/", ""},
      {"https://api.example.com/", "a=1; Domain=com", "https://example.com/", ""},
      {"https://www.example.co.uk/", "a=1; Domain=co.uk", "https://example.co.uk/", ""},
      // A public suffix may set a cookie for itself alone.
      {"https://localhost:8080/", "a=1; Domain=localhost", "http://localhost/", "a=1"},
      {"https://localhost:8080/", "a=1; Domain=localhost", "http://x.localhost/", ""},
      // Host names are compared in canonical form.
      {"https://API.Example.COM./x", "a=1", "https://api.example.com/x", "a=1"},
      {"https://b\xc3\xbc"
       "cher.example/",
       "a=1", "https://xn--bcher-kva.example/", "a=1"},
      {"https://xn--bcher-kva.example/",
       "a=1; Domain=B\xc3\x9c"
       "CHER.example",
       "https://www.b\xc3\xbc"
       "cher.example/",
       "a=1"},
      // IP addresses match exactly and have no subdomains.
      {"http://127.0.0.1:9000/", "a=1", "http://127.0.0.1/", "a=1"},
      {"http://127.0.0.1/", "a=1; Domain=0.0.1", "http://127.0.0.1/", ""},
      {"http://[::1]:9000/", "a=1", "http://[::1]/", "a=1"},
      // Paths: the attribute when it starts with "/", else the request's directory.
      {"https://h.example/", "a=1; Path=/api", "https://h.example/api", "a=1"},
      {"https://h.example/", "a=1; Path=/api", "https://h.example/api/x", "a=1"},
      {"https://h.example/", "a=1; Path=/api", "https://h.example/apix", ""},
      {"https://h.example/", "a=1; Path=/api/", "https://h.example/api", ""},
      {"https://h.example/dir/page", "a=1", "https://h.example/dir/other", "a=1"},
      {"https://h.example/dir/page", "a=1", "https://h.example/", ""},
      {"https://h.example/dir/page", "a=1; Path=relative", "https://h.example/dir", "a=1"},
      {"https://h.example/page", "a=1", "https://h.example/", "a=1"},
      // Secure cookies go over https only; only http(s) gets cookies at all.
      {"https://h.example/", "a=1; Secure", "http://h.example/", ""},
      {"http://h.example/", "a=1; secure", "https://h.example/", "a=1"},
      {"https://h.example/", "a=1", "ftp://h.example/", ""},
      {"ftp://h.example/", "a=1", "https://h.example/", ""},
      // Parsing of the header itself.
      {"https://h.example/", " a = x y ; HttpOnly", "https://h.example/", "a=x y"},
      {"https://h.example/", "a=\"quoted\"", "https://h.example/", "a=\"quoted\""},
      {"https://h.example/", "a=1=2", "https://h.example/", "a=1=2"},
      {"https://h.example/", "a=", "https://h.example/", "a="},
      {"https://h.example/", "a=1\r\n", "https://h.example/", "a=1"},
      {"https://h.example/", "novalue", "https://h.example/", ""},
      {"https://h.example/", "=1", "https://h.example/", ""},
      {"https://h.example/", "a=1\nb=2", "https://h.example/", ""},
      {"https://h.example/", "a=1; Max-Age=junk", "https://h.example/", "a=1"},
      {"https://h.example/", "a=1; Expires=never", "https://h.example/", "a=1"},
      {"https://h.example/", "a=1; Domain=", "https://h.example/", "a=1"},
      {"not a url", "a=1", "https://h.example/", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    jar_->SetCookies(c.set_url, {c.set_cookie});
    EXPECT_EQ(jar_->CookieHeader(c.request_url), c.expected)
        << c.set_url << " | " << c.set_cookie << " | " << c.request_url;
  }
}

TEST_F(CookieRulesTest, OrdersByPathLengthThenCreation) {
  jar_->SetCookies("https://h.example/", {"old=1"});
  now_ += seconds(1);
  jar_->SetCookies("https://h.example/", {"deep=2; Path=/a/b", "mid=3; Path=/a", "new=4"});
  now_ += seconds(1);
  // Replacing a cookie keeps its creation time, so it keeps its place.
  jar_->SetCookies("https://h.example/", {"old=5"});
  EXPECT_EQ(jar_->CookieHeader("https://h.example/a/b/c"), "deep=2; mid=3; old=5; new=4");
}

TEST_F(CookieRulesTest, ExpiryByMaxAgeAndExpires) {
  jar_->SetCookies("https://h.example/",
                   {"age=1; Max-Age=60", "date=2; Expires=Wed, 15 Nov 2023 00:00:00 GMT",
                    "both=3; Max-Age=10; Expires=Wed, 15 Nov 2023 00:00:00 GMT", "session=4"});
  // 1'700'000'000 is 2023-11-14T22:13:20Z.
  EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "age=1; both=3; date=2; session=4");
  now_ += seconds(10);  // Max-Age wins over Expires.
  EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "age=1; date=2; session=4");
  now_ += seconds(50);
  EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "date=2; session=4");
  now_ += std::chrono::hours(2);
  EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "session=4");
  now_ += std::chrono::hours(24 * 365 * 100);
  EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "session=4");
}

TEST_F(CookieRulesTest, RemovalByServer) {
  for (const char* removal :
       {"a=x; Max-Age=0", "a=x; Max-Age=-5", "a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}) {
    SetUp();
    jar_->SetCookies("https://h.example/", {"a=1", "b=2"});
    jar_->SetCookies("https://h.example/", {removal});
    EXPECT_EQ(jar_->CookieHeader("https://h.example/"), "b=2") << removal;
  }
}

TEST(CookieSetCookieTest, LastAttributeWins) {
  auto c = ParseSetCookie(
      "n=v; Path=/a; path=/b; DOMAIN=x.example; Domain=.Y.example; "
      "Max-Age=5; max-age=7");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->path, "/b");
  EXPECT_EQ(c->domain, "y.example");
  EXPECT_EQ(c->max_age, 7);
  // An invalid Path puts the default path back.
  EXPECT_FALSE(ParseSetCookie("n=v; Path=/a; Path=x")->path);
  // Enormous ages saturate rather than wrap around to a removal.
  EXPECT_GT(*ParseSetCookie("n=v; Max-Age=99999999999999999999999")->max_age, 0);
}

}  // namespace
}  // namespace zarvo::internal::api

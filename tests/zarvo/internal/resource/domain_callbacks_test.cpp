// The domain callbacks against the sandbox registrar: which result codes count as
// success, how a refused or malformed answer is reported, and that a failure writes
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "zarvo/internal/resource/domain.h"

namespace zarvo::internal::resource {
namespace {

using nlohmann::json;
using tfplugin::Value;
using tools::sandbox::Fault;

// The create input. contacts is a list holding one object of four numeric contact IDs, and period
// is a string.
json Config() {
  return {{"name", "example.com"},
          {"nameservers", {"ns1.example.net"}},
          {"period", "1"},
          {"contacts", {{{"registrant", 11}, {"admin", 12}, {"tech", 13}, {"billing", 14}}}}};
}

// A "domain.info" result as the registrar gives it, in its JSON text.
std::string InfoBody(int code, const std::string& admin = "12") {
  // The JSON is built as raw text so that admin is spliced in verbatim. The default 12 lands as a
  // number, while passing "\"12\"" makes it a JSON string.
  return R"({"code":)" + std::to_string(code) +
         R"(,"resData":{"domain":"example.com","ns":["ns9.example.net"],"period":"1",)"
         R"("renewalMode":"AUTORENEW","transferLock":true,"registrant":11,"admin":)" +
         admin + R"(,"tech":13,"billing":14,"extData":{}}})";
}

// SandboxTest supplies sandbox() and meta. Each test sets a sandbox fault body to choose the
// registrar's answer to one method.
class DomainCallbacksTest : public test_support::SandboxTest {
 protected:
  enum class Op { Create, Read, Update, Delete };

  // Runs one callback on fresh data; the data is kept for inspection.
  tfplugin::Diagnostics Invoke(Op op) {
    auto ctx = tfplugin::Context::Background();
    switch (op) {
      case Op::Create:
        // emplace replaces the data from the previous call, so each check sees only what the
        // latest callback wrote.
        data_.emplace(values.ForCreate(Config()));
        return resourceDomainCreate(ctx, *data_, meta);
      case Op::Read:
        data_.emplace(values.ForRead(State()));
        return resourceDomainRead(ctx, *data_, meta);
      case Op::Update: {
        json changed = Config();
        // Only transfer_lock differs from the state, so the update request carries just the domain
        // and transferLock.
        changed["transfer_lock"] = false;
        data_.emplace(values.ForUpdate(State(), changed));
        return resourceDomainUpdate(ctx, *data_, meta);
      }
      case Op::Delete:
        data_.emplace(values.ForRead(State()));
        return resourceDomainDelete(ctx, *data_, meta);
    }
    // Reached only for an Op value outside the four listed cases.
    return {};
  }
  // This indexes by the enum's underlying value, so kMethods must keep the order in which Op
  // declares its members.
  static const char* Method(Op op) {
    static const char* const kMethods[] = {"domain.create", "domain.info", "domain.update",
                                           "domain.delete"};
    return kMethods[static_cast<int>(op)];
  }
  // The state a successful create leaves behind, with ID "example.com".
  Value State() const { return values.StateAfterCreate(Config(), "example.com"); }
  tfplugin::ResourceData& data() { return *data_; }

  test_support::ResourceValues values{DomainResource()};

 private:
  std::optional<tfplugin::ResourceData> data_;
};

// Create, update and delete accept codes 1000 and 1001, but read accepts only 1000. A non-integer
// code such as 999.5 is treated as a refused code, not as a malformed answer. The detail contains
// the response re-serialized from parsed JSON, so the InfoBody case compares against
// json::parse(...).dump() rather than the raw text.
TEST_F(DomainCallbacksTest, ResultCodeRules) {
  const std::string kOr1001 = "API response not status code 1000 or 1001. Got response: ";
  struct Case {
    Op op;
    std::string body;
    std::string summary;  // empty: success
    std::string detail;
  } cases[] = {
      {Op::Create, R"({"code":1000})", "", ""},
      {Op::Create, R"({"code":1001})", "", ""},
      {Op::Create, R"({"code":2302,"msg":"Object exists"})", "Could not create domain",
       kOr1001 + R"({"code":2302,"msg":"Object exists"})"},
      {Op::Read, InfoBody(1000), "", ""},
      {Op::Read, InfoBody(1001), "Could not get domain info",
       "API response not status code 1000. Got response: " + json::parse(InfoBody(1001)).dump()},
      {Op::Read, R"({"code":2303})", "Could not get domain info",
       R"(API response not status code 1000. Got response: {"code":2303})"},
      {Op::Update, R"({"code":1000})", "", ""},
      {Op::Update, R"({"code":1001})", "", ""},
      {Op::Update, R"({"code":2400,"msg":"failed"})", "Could not get domain info",
       kOr1001 + R"({"code":2400,"msg":"failed"})"},
      {Op::Delete, R"({"code":1000})", "", ""},
      {Op::Delete, R"({"code":1001})", "", ""},
      {Op::Delete, R"({"code":2305})", "Could not delete domain",
       R"(API response not status code 1000 pr 1001. Got response: {"code":2305})"},
      {Op::Delete, R"({"code":999.5})", "Could not delete domain",
       R"(API response not status code 1000 pr 1001. Got response: {"code":999.5})"},
  };
  for (const auto& c : cases) {
    sandbox().SetFault(Method(c.op), Fault::Body(c.body));
    tfplugin::Diagnostics diags = Invoke(c.op);
    std::string what = std::string(Method(c.op)) + " answered " + c.body;
    if (c.summary.empty()) {
      // On an unexpected failure, the first detail is printed to show why.
      EXPECT_TRUE(diags.empty()) << what << ": " << (diags.empty() ? "" : diags[0].detail);
      // A successful create uses the domain name as the resource ID.
      if (c.op == Op::Create) EXPECT_EQ(data().Id(), "example.com") << what;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << what;
    EXPECT_EQ(diags[0].severity, tfplugin::Severity::Error);
    EXPECT_EQ(diags[0].summary, c.summary) << what;
    EXPECT_EQ(diags[0].detail, c.detail) << what;
    EXPECT_TRUE(diags[0].path.empty());
    // Written() lists the attributes the callback set, so a failure must leave it empty.
    EXPECT_TRUE(data().Written().empty()) << what << ": a failure writes nothing";
  }
}

// Each case gives one diagnostic whose detail is the problem text, then ". Got response: " and the
// re-serialized body. The status code is checked before resData: a body with resData but no code,
// or with code given as the string "1000", or with a null code, reports the missing numeric code.
TEST_F(DomainCallbacksTest, MalformedAnswersAreOneErrorAndWriteNothing) {
  struct Case {
    Op op;
    std::string body;
    std::string summary;
    std::string problem;
  } cases[] = {
      {Op::Read, R"({"code":1000})", "Could not get domain info",
       "API response has no \"resData\" object"},
      {Op::Read, R"({"code":1000,"resData":[]})", "Could not get domain info",
       "API response has no \"resData\" object"},
      {Op::Read, InfoBody(1000, R"("12")"), "Could not get domain info",
       "API response has a domain \"admin\" that is not a number"},
      {Op::Read, R"({"resData":{"registrant":1,"admin":1,"tech":1,"billing":1}})",
       "Could not get domain info", "API response has no numeric status code"},
      {Op::Read, R"({"code":"1000","resData":{}})", "Could not get domain info",
       "API response has no numeric status code"},
      {Op::Create, R"({"msg":"ok"})", "Could not create domain",
       "API response has no numeric status code"},
      {Op::Update, R"({"code":null})", "Could not get domain info",
       "API response has no numeric status code"},
      {Op::Delete, R"({})", "Could not delete domain", "API response has no numeric status code"},
  };
  for (const auto& c : cases) {
    sandbox().SetFault(Method(c.op), Fault::Body(c.body));
    tfplugin::Diagnostics diags = Invoke(c.op);
    ASSERT_EQ(diags.size(), 1u) << c.body;
    EXPECT_EQ(diags[0].summary, c.summary) << c.body;
    EXPECT_EQ(diags[0].detail, c.problem + ". Got response: " + json::parse(c.body).dump())
        << c.body;
    EXPECT_TRUE(data().Written().empty()) << c.body;
    // A failed create leaves the ID empty; the other operations keep the ID from the state.
    EXPECT_EQ(data().Id(), c.op == Op::Create ? "" : "example.com");
  }
}

// A text/plain body that is not JSON makes the client call itself fail. The diagnostic detail must
// then equal the client's own error message.
TEST_F(DomainCallbacksTest, CallErrorsBecomeTheDetail) {
  // meta holds a std::any wrapping shared_ptr<const api::Client>; std::any_cast throws
  // bad_any_cast if it holds any other type.
  const auto& client = *std::any_cast<std::shared_ptr<const api::Client>>(meta);
  for (Op op : {Op::Create, Op::Read, Op::Update, Op::Delete}) {
    sandbox().SetFault(Method(op), Fault::Body("not json", "text/plain"));
    tfplugin::Diagnostics diags = Invoke(op);
    ASSERT_EQ(diags.size(), 1u) << Method(op);
    EXPECT_TRUE(data().Written().empty());
    // The client's own message for the same request and answer.
    auto sent = sandbox().RequestsFor(Method(op));
    ASSERT_FALSE(sent.empty());
    api::Params params;
    // The recorded request params are turned back into api::Params. The fault is still set, so
    // this replay gets the same non-JSON answer.
    for (const auto& [key, value] : sent.back().params.items()) params[key] = value;
    auto direct = client.Call(tfplugin::Context::Background(), Method(op), params);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(diags[0].detail, direct.error().Message()) << Method(op);
  }
}

// Requests are recorded in call order with their params dumped in sorted key order. Create adds
// renewalMode AUTORENEW and transferLock true, which Config does not give, and info asks with wide
// 2.
TEST_F(DomainCallbacksTest, WhatEachCallbackSends) {
  ASSERT_TRUE(Invoke(Op::Create).empty());
  ASSERT_TRUE(Invoke(Op::Read).empty());
  ASSERT_TRUE(Invoke(Op::Update).empty());
  ASSERT_TRUE(Invoke(Op::Delete).empty());
  std::vector<std::string> sent;
  for (const auto& r : sandbox().Requests()) sent.push_back(r.rpc_method + " " + r.params.dump());
  EXPECT_THAT(sent, ::testing::ElementsAre(
                        R"(domain.create {"admin":12,"billing":14,"domain":"example.com",)"
                        R"("ns":["ns1.example.net"],"period":"1","registrant":11,)"
                        R"("renewalMode":"AUTORENEW","tech":13,"transferLock":true})",
                        R"(domain.info {"domain":"example.com","wide":2})",
                        R"(domain.update {"domain":"example.com","transferLock":false})",
                        R"(domain.delete {"domain":"example.com"})"));
}

// Read replaces the configured nameservers with the registrar's ns9.example.net. Contacts match
// the state because InfoBody returns the same four IDs.
TEST_F(DomainCallbacksTest, ReadBringsTheRegistrarsValuesIn) {
  sandbox().SetFault("domain.info", Fault::Body(InfoBody(1000)));
  ASSERT_TRUE(Invoke(Op::Read).empty());
  Value state = data().State(true);
  EXPECT_EQ(*state.Attr("nameservers"),
            Value::SetOf(tfplugin::Type::String(), {Value::String("ns9.example.net")}));
  EXPECT_EQ(*state.Attr("contacts"), *State().Attr("contacts"));
  EXPECT_EQ(data().Id(), "example.com");
}

// With an empty meta, create fails with one diagnostic before anything reaches the sandbox.
TEST_F(DomainCallbacksTest, WithoutAConfiguredClient) {
  tfplugin::ResourceData d = values.ForCreate(Config());
  tfplugin::Diagnostics diags = resourceDomainCreate(tfplugin::Context::Background(), d, {});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Could not create domain");
  EXPECT_TRUE(sandbox().Requests().empty());
}

}  // namespace
}  // namespace zarvo::internal::resource

// Reply bodies of the registrar, the one input of the provider that comes from the
// network. Input: the body. Properties: a body decodes or fails with a UTF-8 message (it
// becomes a diagnostic, which the host's protobuf decoder refuses otherwise); a decoded
// reply's result code is its numeric "code"; its quote in the fixed JSON form (ApiError)
// decodes again to an equal reply and is a fixed point of the form; the texts the
// resources build around it keep it whole; and every resource reader either refuses the
// reply or writes a state of its resource's type (reply_readers.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reply_readers.h"
#include "tfplugin/log.h"
#include "zarvo/internal/api/json_form.h"
#include "zarvo/internal/api/response.h"
#include "zarvo/internal/api/utf8.h"
#include "zarvo/internal/resource/registrar_reply.h"
#include "zarvo/internal/resource/reply_check.h"

namespace {

namespace api = zarvo::internal::api;
namespace resource = zarvo::internal::resource;
using zarvo_fuzz::Printable;

// Replies whose fixed form is longer than this may be quoted shortened in diagnostics.
constexpr size_t kQuotedWholeUpTo = 64 * 1024;

void CheckCode(const api::Response& reply) {
  const nlohmann::json& code = reply["code"];
  double got = reply.Code();
  if (code.is_number()) {
    FUZZ_CHECK(got == code.get<double>(),
               "Code() " + std::to_string(got) + " for code " + code.dump());
  } else {
    FUZZ_CHECK(std::isnan(got), "Code() " + std::to_string(got) + " without a numeric code");
  }
}

// Returns the quote of the reply, which the checks below find in the texts built from it.
std::string CheckQuote(const api::Response& reply, std::string_view body) {
  auto whole = api::MarshalJson(reply.Members());
  FUZZ_CHECK(whole.has_value(), "a decoded reply cannot be written: " + whole.error().Message() +
                                    "\n  body: " + Printable(body));
  auto again = api::Response::Decode(*whole);
  FUZZ_CHECK(again.has_value(), "the fixed form " + Printable(*whole) +
                                    " does not decode: " + again.error().Message());
  FUZZ_CHECK(again->Members() == reply.Members(),
             "the fixed form " + Printable(*whole) + " decodes to another reply: " +
                 Printable(again->Members().dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::replace)));
  auto rewritten = api::MarshalJson(again->Members());
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *whole,
             "the fixed form is no fixed point: " + Printable(*whole) + "\n  became " +
                 (rewritten ? Printable(*rewritten) : rewritten.error().Message()));

  std::string quote = reply.ApiError();
  FUZZ_CHECK(api::IsValidUtf8(quote), "ApiError is not UTF-8: " + Printable(quote));
  if (whole->size() <= kQuotedWholeUpTo) {
    FUZZ_CHECK(quote == *whole,
               "ApiError " + Printable(quote) + "\n  is not the fixed form " + Printable(*whole));
  }
  return quote;
}

// The details that quote a reply must hold the quote whole and stay UTF-8.
void CheckDetails(const api::Response& reply, const std::string& quote) {
  auto refused = resource::RefusedResultCode(reply, {1000}, resource::kNotCode1000);
  bool code_1000 = reply["code"].is_number() && reply.Code() == 1000;
  FUZZ_CHECK(refused.has_value() != code_1000,
             "RefusedResultCode for code " +
                 reply["code"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::vector<std::string> details = {
      resource::MalformedReply("problem", reply),
      resource::unexpectedReply("summary", "what", reply).detail,
  };
  if (refused) details.push_back(*refused);
  for (const auto& detail : details) {
    FUZZ_CHECK(
        api::IsValidUtf8(detail) && detail.ends_with(". Got response: " + quote),
        "detail " + Printable(detail) + "\n  does not end with the quote " + Printable(quote));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Attributes that a reply cannot fill are logged; the log would drown the fuzzer's.
  tfplugin::log::SetSinkForTesting([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto reply = api::Response::Decode(body);
  if (!reply) {
    FUZZ_CHECK(api::IsValidUtf8(reply.error().Message()),
               "the decoding error is not UTF-8: " + Printable(reply.error().Message()));
    return 0;
  }
  CheckCode(*reply);
  std::string quote = CheckQuote(*reply, body);
  CheckDetails(*reply, quote);
  zarvo_fuzz::CheckDomainInfoReader(*reply);
  zarvo_fuzz::CheckContactReaders(*reply);
  zarvo_fuzz::CheckZoneListingReaders(*reply);
  zarvo_fuzz::CheckDnssecReaders(*reply);
  zarvo_fuzz::CheckDataSourceReaders(*reply);
  return 0;
}

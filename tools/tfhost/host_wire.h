// What every call of the test host does with the wire: encode a value, turn the answer's
// diagnostics into the host's own (noting those no host accepts), and name a failed call.
#pragma once

#include <string>

#include <grpcpp/grpcpp.h>

#include "tfhost/checks.h"
#include "tfhost/host.h"
#include "tfplugin/value.h"
#include "tfplugin5.pb.h"

namespace tfhost {

std::string PathText(const tfplugin5::AttributePath& p);

template <class Repeated>
Diags FromProto(const Repeated& in, Violations& bad) {
  Diags out;
  for (const auto& d : in) {
    if (d.severity() == tfplugin5::Diagnostic::INVALID)
      bad.push_back("diagnostic with severity INVALID");
    out.push_back({d.severity() != tfplugin5::Diagnostic::WARNING, d.summary(), d.detail(),
                   d.has_attribute() ? PathText(d.attribute()) : ""});
  }
  return out;
}

Diags RpcFailure(const char* rpc, const grpc::Status& s);

tfplugin5::DynamicValue Encode(const tfplugin::Value& v);

}  // namespace tfhost

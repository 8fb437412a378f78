#include "tfhost/host_wire.h"

#include "tfplugin/msgpack_codec.h"

namespace tfhost {

std::string PathText(const tfplugin5::AttributePath& p) {
  std::string s;
  for (const auto& step : p.steps()) {
    switch (step.selector_case()) {
      case tfplugin5::AttributePath::Step::kAttributeName:
        if (!s.empty()) s += '.';
        s += step.attribute_name();
        break;
      case tfplugin5::AttributePath::Step::kElementKeyString:
        s += "[\"" + step.element_key_string() + "\"]";
        break;
      case tfplugin5::AttributePath::Step::kElementKeyInt:
        s += "[" + std::to_string(step.element_key_int()) + "]";
        break;
      default:
        s += "[?]";
    }
  }
  return s;
}

Diags RpcFailure(const char* rpc, const grpc::Status& s) {
  return {{true, std::string("Plugin error in ") + rpc, s.error_message(), ""}};
}

tfplugin5::DynamicValue Encode(const tfplugin::Value& v) {
  tfplugin5::DynamicValue dv;
  dv.set_msgpack(tfplugin::msgpack_codec::Encode(v));
  return dv;
}

}  // namespace tfhost

#include "tfplugin/server/provider_service.h"

#include <exception>

#include "tfplugin/log.h"
#include "tfplugin/server/rules.h"
#include "tfplugin/server/wire.h"

namespace tfplugin::server {

namespace {

Diagnostic UnknownType(const std::string& type_name) {
  return ErrorDiag("Unknown resource type",
                   "The provider has no resource type \"" + type_name + "\".");
}

Diagnostic UnknownDataSource(const std::string& type_name) {
  return ErrorDiag("Unknown data source", "The provider has no data source \"" + type_name + "\".");
}

// Last line of defence: a bug must become a diagnostic, not a crashed provider that
// takes the user's whole run down with it.
template <class Response, class Fn>
grpc::Status Guard(const char* rpc, Response* resp, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::Write(log::Level::Error, std::string("internal error in ") + rpc + ": " + e.what());
    DiagnosticsToProto({ErrorDiag("Internal provider error", std::string(rpc) + ": " + e.what())},
                       resp->mutable_diagnostics());
  } catch (...) {
    DiagnosticsToProto({ErrorDiag("Internal provider error", rpc)}, resp->mutable_diagnostics());
  }
  return grpc::Status::OK;
}

// A configuration decoded with its schema and checked by the schema's validators.
Diagnostics DecodeAndValidate(const Block& schema, const tfplugin5::DynamicValue& wire) {
  auto config = DecodeDynamic(wire, schema.ObjectType(), "configuration");
  if (!config) return {config.error()};
  return ValidateConfig(schema, *config);
}

// Fills the defaults of provider settings, which the host does not plan.
Value WithDefaults(const Block& schema, const Value& config) {
  if (config.IsNull() || !config.IsKnown()) return config;
  Value out = config;
  for (const auto& [name, s] : schema.attributes) {
    if (s.default_value && out.Attr(name)->IsNull()) out.SetAttr(name, *s.default_value);
  }
  return out;
}

}  // namespace

ProviderService::ProviderService(std::shared_ptr<const Provider> provider)
    : provider_(std::move(provider)), stop_ctx_(Context::WithCancel(Context::Background())) {
  BlockToProto(provider_->schema, /*for_provider=*/true,
               schema_response_.mutable_provider()->mutable_block());
  for (const auto& [name, r] : provider_->resources) {
    ResourceType t{&r, WithImplicitId(r.schema)};
    auto& s = (*schema_response_.mutable_resource_schemas())[name];
    s.set_version(r.schema_version);
    BlockToProto(t.schema, /*for_provider=*/false, s.mutable_block());
    s.mutable_block()->set_description(r.description);
    types_.emplace(name, std::move(t));
  }
  for (const auto& [name, ds] : provider_->data_sources) {
    DataSourceType t{&ds, WithImplicitId(ds.schema)};
    auto& s = (*schema_response_.mutable_data_source_schemas())[name];
    BlockToProto(t.schema, /*for_provider=*/false, s.mutable_block());
    s.mutable_block()->set_description(ds.description);
    data_source_types_.emplace(name, std::move(t));
  }
  for (const auto& [name, f] : provider_->functions) {
    FunctionToProto(f, &(*schema_response_.mutable_functions())[name]);
  }
  DiagnosticsToProto(ValidateProviderDefinition(*provider_),
                     schema_response_.mutable_diagnostics());
  // The schema never changes within one build, so the host may reuse the copy it cached
  // from an earlier process instead of asking every new one: each `terraform plan`
  // starts the provider more than once.
  schema_response_.mutable_server_capabilities()->set_get_provider_schema_optional(true);
}

const ProviderService::ResourceType* ProviderService::Find(const std::string& type_name) const {
  auto it = types_.find(type_name);
  return it == types_.end() ? nullptr : &it->second;
}

const ProviderService::DataSourceType* ProviderService::FindDataSource(
    const std::string& type_name) const {
  auto it = data_source_types_.find(type_name);
  return it == data_source_types_.end() ? nullptr : &it->second;
}

ContextPtr ProviderService::CallbackContext() {
  std::lock_guard<std::mutex> lock(mu_);
  return Context::WithTimeout(stop_ctx_, kCallbackTimeout);
}

std::any ProviderService::Meta() {
  std::lock_guard<std::mutex> lock(mu_);
  return meta_;
}

void ProviderService::StopAll() {
  ContextPtr ctx;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ctx = stop_ctx_;
  }
  ctx->Cancel();
}

grpc::Status ProviderService::GetSchema(grpc::ServerContext*,
                                        const tfplugin5::GetProviderSchema::Request*,
                                        tfplugin5::GetProviderSchema::Response* resp) {
  return Guard("GetSchema", resp, [&] { *resp = schema_response_; });
}

grpc::Status ProviderService::PrepareProviderConfig(
    grpc::ServerContext*, const tfplugin5::PrepareProviderConfig::Request* req,
    tfplugin5::PrepareProviderConfig::Response* resp) {
  return Guard("PrepareProviderConfig", resp, [&] {
    auto config =
        DecodeDynamic(req->config(), provider_->schema.ObjectType(), "provider configuration");
    if (!config) {
      DiagnosticsToProto({config.error()}, resp->mutable_diagnostics());
      return;
    }
    DiagnosticsToProto(ValidateConfig(provider_->schema, *config), resp->mutable_diagnostics());
    *resp->mutable_prepared_config() = req->config();
  });
}

grpc::Status ProviderService::ValidateResourceTypeConfig(
    grpc::ServerContext*, const tfplugin5::ValidateResourceTypeConfig::Request* req,
    tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  return Guard("ValidateResourceTypeConfig", resp, [&] {
    const ResourceType* t = Find(req->type_name());
    Diagnostics diags = t ? DecodeAndValidate(t->schema, req->config())
                          : Diagnostics{UnknownType(req->type_name())};
    DiagnosticsToProto(diags, resp->mutable_diagnostics());
  });
}

grpc::Status ProviderService::ValidateDataSourceConfig(
    grpc::ServerContext*, const tfplugin5::ValidateDataSourceConfig::Request* req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  return Guard("ValidateDataSourceConfig", resp, [&] {
    const DataSourceType* t = FindDataSource(req->type_name());
    Diagnostics diags = t ? DecodeAndValidate(t->schema, req->config())
                          : Diagnostics{UnknownDataSource(req->type_name())};
    DiagnosticsToProto(diags, resp->mutable_diagnostics());
  });
}

grpc::Status ProviderService::ReadDataSource(grpc::ServerContext*,
                                             const tfplugin5::ReadDataSource::Request* req,
                                             tfplugin5::ReadDataSource::Response* resp) {
  return Guard("ReadDataSource", resp, [&] {
    const DataSourceType* t = FindDataSource(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownDataSource(req->type_name())}, resp->mutable_diagnostics());
      return;
    }
    auto config = DecodeDynamic(req->config(), t->schema.ObjectType(), "configuration");
    if (!config) {
      DiagnosticsToProto({config.error()}, resp->mutable_diagnostics());
      return;
    }
    // The same checks as at validation: the host validates a configuration once, before
    // its unknown values are known.
    Diagnostics diags = ValidateConfig(t->schema, *config);
    if (HasError(diags)) {
      DiagnosticsToProto(diags, resp->mutable_diagnostics());
      return;
    }
    StateResult r =
        server::ReadDataSource(*t->data_source, t->schema, CallbackContext(), Meta(), *config);
    Append(diags, r.diags);
    DiagnosticsToProto(diags, resp->mutable_diagnostics());
    EncodeDynamic(r.state, resp->mutable_state());
  });
}

grpc::Status ProviderService::UpgradeResourceState(
    grpc::ServerContext*, const tfplugin5::UpgradeResourceState::Request* req,
    tfplugin5::UpgradeResourceState::Response* resp) {
  return Guard("UpgradeResourceState", resp, [&] {
    const ResourceType* t = Find(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownType(req->type_name())}, resp->mutable_diagnostics());
      return;
    }
    const auto& raw = req->raw_state();
    if (raw.json().empty() && raw.flatmap_size() > 0) {
      DiagnosticsToProto({ErrorDiag("Unsupported state format",
                                    "The state was written by Terraform 0.11 or earlier, whose "
                                    "format this provider does not read.")},
                         resp->mutable_diagnostics());
      return;
    }
    StateResult r = UpgradeState(
        t->schema, raw.json().empty() ? std::string_view("{}") : std::string_view(raw.json()));
    DiagnosticsToProto(r.diags, resp->mutable_diagnostics());
    if (!HasError(r.diags)) EncodeDynamic(r.state, resp->mutable_upgraded_state());
  });
}

grpc::Status ProviderService::Configure(grpc::ServerContext*,
                                        const tfplugin5::Configure::Request* req,
                                        tfplugin5::Configure::Response* resp) {
  return Guard("Configure", resp, [&] {
    auto config =
        DecodeDynamic(req->config(), provider_->schema.ObjectType(), "provider configuration");
    if (!config) {
      DiagnosticsToProto({config.error()}, resp->mutable_diagnostics());
      return;
    }
    Value filled = WithDefaults(provider_->schema, *config);
    if (!provider_->configure) return;
    ResourceData d(&provider_->schema, Value::Null(filled.type()), filled);
    auto [meta, diags] = provider_->configure(CallbackContext(), d);
    DiagnosticsToProto(diags, resp->mutable_diagnostics());
    if (!HasError(diags)) {
      std::lock_guard<std::mutex> lock(mu_);
      meta_ = std::move(meta);
    }
  });
}

grpc::Status ProviderService::ReadResource(grpc::ServerContext*,
                                           const tfplugin5::ReadResource::Request* req,
                                           tfplugin5::ReadResource::Response* resp) {
  return Guard("ReadResource", resp, [&] {
    resp->set_private_(req->private_());
    const ResourceType* t = Find(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownType(req->type_name())}, resp->mutable_diagnostics());
      *resp->mutable_new_state() = req->current_state();
      return;
    }
    auto current = DecodeDynamic(req->current_state(), t->schema.ObjectType(), "current state");
    if (!current) {
      DiagnosticsToProto({current.error()}, resp->mutable_diagnostics());
      // Answer with what was sent, so that a decoding failure never reads as "gone".
      *resp->mutable_new_state() = req->current_state();
      return;
    }
    if (current->IsNull()) {
      EncodeDynamic(*current, resp->mutable_new_state());
      return;
    }
    StateResult r =
        server::ReadResource(*t->resource, t->schema, CallbackContext(), Meta(), *current);
    DiagnosticsToProto(r.diags, resp->mutable_diagnostics());
    EncodeDynamic(r.state, resp->mutable_new_state());
  });
}

grpc::Status ProviderService::PlanResourceChange(grpc::ServerContext*,
                                                 const tfplugin5::PlanResourceChange::Request* req,
                                                 tfplugin5::PlanResourceChange::Response* resp) {
  return Guard("PlanResourceChange", resp, [&] {
    const ResourceType* t = Find(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownType(req->type_name())}, resp->mutable_diagnostics());
      return;
    }
    Type type = t->schema.ObjectType();
    auto prior = DecodeDynamic(req->prior_state(), type, "prior state");
    auto proposed = DecodeDynamic(req->proposed_new_state(), type, "proposed new state");
    auto config = DecodeDynamic(req->config(), type, "configuration");
    for (const auto* r : {&prior, &proposed, &config}) {
      if (!*r) {
        DiagnosticsToProto({r->error()}, resp->mutable_diagnostics());
        return;
      }
    }
    PlanResult r = PlanChange(t->schema, *prior, *proposed, *config);
    DiagnosticsToProto(r.diags, resp->mutable_diagnostics());
    EncodeDynamic(r.planned, resp->mutable_planned_state());
    for (const auto& p : r.requires_replace) PathToProto(p, resp->add_requires_replace());
    resp->set_planned_private(req->prior_private());
  });
}

grpc::Status ProviderService::ApplyResourceChange(
    grpc::ServerContext*, const tfplugin5::ApplyResourceChange::Request* req,
    tfplugin5::ApplyResourceChange::Response* resp) {
  return Guard("ApplyResourceChange", resp, [&] {
    const ResourceType* t = Find(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownType(req->type_name())}, resp->mutable_diagnostics());
      *resp->mutable_new_state() = req->prior_state();
      return;
    }
    Type type = t->schema.ObjectType();
    auto prior = DecodeDynamic(req->prior_state(), type, "prior state");
    auto planned = DecodeDynamic(req->planned_state(), type, "planned state");
    for (const auto* r : {&prior, &planned}) {
      if (!*r) {
        DiagnosticsToProto({r->error()}, resp->mutable_diagnostics());
        *resp->mutable_new_state() = req->prior_state();
        return;
      }
    }
    StateResult r =
        ApplyChange(*t->resource, t->schema, CallbackContext(), Meta(), *prior, *planned);
    DiagnosticsToProto(r.diags, resp->mutable_diagnostics());
    EncodeDynamic(r.state, resp->mutable_new_state());
    resp->set_private_(req->planned_private());
  });
}

grpc::Status ProviderService::ImportResourceState(
    grpc::ServerContext*, const tfplugin5::ImportResourceState::Request* req,
    tfplugin5::ImportResourceState::Response* resp) {
  return Guard("ImportResourceState", resp, [&] {
    const ResourceType* t = Find(req->type_name());
    if (!t) {
      DiagnosticsToProto({UnknownType(req->type_name())}, resp->mutable_diagnostics());
      return;
    }
    ImportResult r = ImportResource(*t->resource, t->schema, CallbackContext(), Meta(), req->id());
    DiagnosticsToProto(r.diags, resp->mutable_diagnostics());
    for (const auto& s : r.states) {
      auto* ir = resp->add_imported_resources();
      ir->set_type_name(req->type_name());
      EncodeDynamic(s, ir->mutable_state());
    }
  });
}

grpc::Status ProviderService::Stop(grpc::ServerContext*, const tfplugin5::Stop::Request*,
                                   tfplugin5::Stop::Response*) {
  StopAll();
  return grpc::Status::OK;
}

}  // namespace tfplugin::server

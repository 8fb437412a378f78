// The tfplugin5.Provider gRPC service: one thin method per RPC that decodes the request
// with the resource's schema, applies the framework's rules and encodes the answer. Every
// failure becomes an error diagnostic; no request, however malformed, ends the process.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tfplugin/context.h"
#include "tfplugin/provider.h"
#include "tfplugin5.grpc.pb.h"

namespace tfplugin::server {

class ProviderService final : public tfplugin5::Provider::Service {
 public:
  explicit ProviderService(std::shared_ptr<const Provider> provider);

  // Cancels the contexts of every running and future callback.
  void StopAll();

  grpc::Status GetSchema(grpc::ServerContext*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response*) override;
  grpc::Status PrepareProviderConfig(grpc::ServerContext*,
                                     const tfplugin5::PrepareProviderConfig::Request*,
                                     tfplugin5::PrepareProviderConfig::Response*) override;
  grpc::Status ValidateResourceTypeConfig(grpc::ServerContext*,
                                          const tfplugin5::ValidateResourceTypeConfig::Request*,
                                          tfplugin5::ValidateResourceTypeConfig::Response*) override;
  grpc::Status ValidateDataSourceConfig(grpc::ServerContext*,
                                        const tfplugin5::ValidateDataSourceConfig::Request*,
                                        tfplugin5::ValidateDataSourceConfig::Response*) override;
  grpc::Status UpgradeResourceState(grpc::ServerContext*,
                                    const tfplugin5::UpgradeResourceState::Request*,
                                    tfplugin5::UpgradeResourceState::Response*) override;
  grpc::Status Configure(grpc::ServerContext*, const tfplugin5::Configure::Request*,
                         tfplugin5::Configure::Response*) override;
  grpc::Status ReadResource(grpc::ServerContext*, const tfplugin5::ReadResource::Request*,
                            tfplugin5::ReadResource::Response*) override;
  grpc::Status PlanResourceChange(grpc::ServerContext*,
                                  const tfplugin5::PlanResourceChange::Request*,
                                  tfplugin5::PlanResourceChange::Response*) override;
  grpc::Status ApplyResourceChange(grpc::ServerContext*,
                                   const tfplugin5::ApplyResourceChange::Request*,
                                   tfplugin5::ApplyResourceChange::Response*) override;
  grpc::Status ImportResourceState(grpc::ServerContext*,
                                   const tfplugin5::ImportResourceState::Request*,
                                   tfplugin5::ImportResourceState::Response*) override;
  grpc::Status ReadDataSource(grpc::ServerContext*, const tfplugin5::ReadDataSource::Request*,
                              tfplugin5::ReadDataSource::Response*) override;
  grpc::Status Stop(grpc::ServerContext*, const tfplugin5::Stop::Request*,
                    tfplugin5::Stop::Response*) override;
  // In functions.cpp. Neither needs Configure: Terraform calls functions on a provider it
  // has not configured.
  grpc::Status GetFunctions(grpc::ServerContext*, const tfplugin5::GetFunctions::Request*,
                            tfplugin5::GetFunctions::Response*) override;
  grpc::Status CallFunction(grpc::ServerContext*, const tfplugin5::CallFunction::Request*,
                            tfplugin5::CallFunction::Response*) override;

  // Time limit of each resource callback.
  static constexpr std::chrono::minutes kCallbackTimeout{20};

 private:
  struct ResourceType {
    const Resource* resource;
    Block schema;  // with the implicit "id"
  };
  struct DataSourceType {
    const DataSource* data_source;
    Block schema;  // with the implicit "id"
  };
  const ResourceType* Find(const std::string& type_name) const;
  const DataSourceType* FindDataSource(const std::string& type_name) const;
  ContextPtr CallbackContext();
  std::any Meta();

  std::shared_ptr<const Provider> provider_;
  std::map<std::string, ResourceType> types_;
  std::map<std::string, DataSourceType> data_source_types_;
  tfplugin5::GetProviderSchema::Response schema_response_;  // built once

  std::mutex mu_;
  std::any meta_;                // guarded by mu_
  ContextPtr stop_ctx_;          // guarded by mu_
};

}  // namespace tfplugin::server

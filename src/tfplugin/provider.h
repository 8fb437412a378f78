// Provider, resource and data source definitions as an author writes them: a settings
// schema, a configure callback that returns the meta value handed to every callback, a
// registry of resource types, each a schema plus create, read, update, delete and an
// importer, and a registry of data sources, each a schema plus a read.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tfplugin/context.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/function.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/result.h"
#include "tfplugin/schema.h"

namespace tfplugin {

using CrudFunc = std::function<Diagnostics(const ContextPtr& ctx, ResourceData& d, const std::any& meta)>;
using ImportFunc = std::function<Result<std::vector<ResourceData>, std::string>(
    const ContextPtr& ctx, ResourceData& d, const std::any& meta)>;
using ConfigureFunc = std::function<std::pair<std::any, Diagnostics>(const ContextPtr& ctx, ResourceData& d)>;

struct Resource {
  Block schema;
  int64_t schema_version = 0;
  std::string description;
  CrudFunc create;
  CrudFunc read;
  CrudFunc update;  // may be empty when every input forces replacement
  CrudFunc del;
  ImportFunc importer;  // empty: the type cannot be imported
};

// A data source looks an object up without managing it. Its read sees a ResourceData
// whose state is the configuration; it writes the computed attributes and sets the ID.
// Attributes the configuration gives keep the configured value whatever the read writes.
struct DataSource {
  Block schema;
  std::string description;
  CrudFunc read;
};

// The importer that takes the import ID as the resource ID and writes nothing else.
ImportFunc ImportStatePassthrough();

struct Provider {
  Block schema;
  std::map<std::string, Resource> resources;
  ConfigureFunc configure;
  std::map<std::string, DataSource> data_sources;
  std::map<std::string, Function> functions;  // by the name after provider::<provider>::
};

// A resource or data source schema with the implicit "id" attribute (optional and
// computed) added, unless the author declared one.
Block WithImplicitId(const Block& schema);

// Checks the definitions for mistakes an author can make (conflicting flags, a default of
// the wrong type, a required attribute with a default, blocks without schema, ...), so
// that they are found when the provider starts rather than by the host.
Diagnostics ValidateProviderDefinition(const Provider& p);

}  // namespace tfplugin

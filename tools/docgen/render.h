// Renders the registry documentation pages (docs/index.md, docs/resources/<name>.md,
// docs/data-sources/<name>.md, docs/functions/<name>.md) from a provider definition, so
// that the pages are derived from the schema the provider serves.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tfplugin/provider.h"

namespace docgen {

// What the schema does not say about a resource type: a one-line description and how an
// existing object is named on import.
struct ResourceNotes {
  std::string description;
  std::string import_id;  // e.g. "<domain>:<record id>"
};

// The text of every page, keyed by its path relative to the repository root. `read_file`
// returns the content of an example file (relative path), or an empty text when absent.
std::map<std::string, std::string> RenderPages(
    const tfplugin::Provider& provider, const std::map<std::string, ResourceNotes>& notes,
    const std::function<std::string(const std::string&)>& read_file);

}  // namespace docgen

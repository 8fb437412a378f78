// Human output in the manner of the terraform CLI, without colours: the plan with one
// diff per resource, the summary lines, outputs and diagnostics. Sensitive values never
// appear: they print as "(sensitive value)".
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tfhost/configuration.h"
#include "tfhost/host.h"
#include "tfplugin/value.h"

namespace tfhost {

struct ResourceChange {
  Address address;
  Action action = Action::NoOp;
  tfplugin::Value before;  // null when created
  tfplugin::Value after;   // null when destroyed; for a replacement, the object as created
  const WireBlock* schema = nullptr;
  // Attribute paths ("password", "contacts.admin") whose values are masked.
  std::set<std::string> sensitive_paths;
  // Top-level attributes whose change forces the replacement.
  std::set<std::string> forces_replacement;
  // Why, when the action alone does not say: "because X is not in configuration".
  std::string reason;
};

struct OutputChange {
  std::string name;
  std::optional<tfplugin::Value> before;  // none: not in the state
  std::optional<tfplugin::Value> after;   // none: removed
  bool sensitive = false;
};

struct PlanCounts {
  int add = 0, change = 0, destroy = 0;
};
PlanCounts CountChanges(const std::vector<ResourceChange>& changes);

// One resource's block: "  # zarvo_domain.demo will be created" and its diff.
void PrintResourceChange(std::ostream& out, const ResourceChange& change);

// The whole plan after refreshing: header, every resource that changes, the "Plan:" line
// and the changes to outputs, or the "No changes." text. `destroying` words the empty
// case as `terraform destroy` does.
void PrintPlan(std::ostream& out, const std::vector<ResourceChange>& changes,
               const std::vector<OutputChange>& outputs, bool destroying);

// The "Outputs:" section printed after an apply.
void PrintOutputs(std::ostream& out, const std::map<std::string, Marked>& outputs);

// A value as the plan writes it, with nested lines indented by `indent` spaces.
std::string FormatValue(const tfplugin::Value& v, int indent);

// Errors and warnings in terraform's boxed form.
void PrintDiags(std::ostream& out, const Diags& diags);

}  // namespace tfhost

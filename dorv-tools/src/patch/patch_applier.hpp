// Patch appliers: apply a multi-file unified diff beneath a workspace root.
//
// The fuzzy applier parses the whole diff, reads every target and computes every new text before
// it writes anything, so a diff that fails to parse or to apply to any file changes nothing (a
// failure while writing leaves the files written before it). Two file patches of the same path
// apply one after the other. Targets pass the workspace path check and are read and written
// beneath the root only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools::patch {

class PatchApplier {
 public:
  virtual ~PatchApplier() = default;
  virtual Result<void> apply(const std::string& root, std::string_view diff) const = 0;
  virtual std::string name() const = 0;
};

class FuzzyApplier final : public PatchApplier {
 public:
  Result<void> apply(const std::string& root, std::string_view diff) const override;
  std::string name() const override { return "fuzzy"; }
};

// The applier named by DORV_PATCH_APPLIER, read at every call: always the fuzzy one, after a
// warning for any value other than "fuzzy" (an unset or non-UTF-8 value warns about nothing).
std::unique_ptr<PatchApplier> select_applier();

}  // namespace dorv_tools::patch

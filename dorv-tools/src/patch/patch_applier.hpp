// Patch appliers: apply a multi-file unified diff beneath a workspace root.
//
// The fuzzy applier parses the whole diff, reads every target and computes every new text before
// it writes anything, so a diff that fails to parse or to apply to any file changes nothing (a
// failure while writing leaves the files written before it). Two file patches of the same path
// apply one after the other. Targets pass the workspace path check, are read and written beneath
// the root only, never in a guarded folder (see guarded_dirs.hpp), and never through a final
// symbolic link: a link is refused as not a regular file, so its target is never read into a
// file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dorv-tools/src/guarded_dirs.hpp"
#include "dorv-tools/src/tools_error.hpp"

namespace dorv_tools::patch {

class PatchApplier {
 public:
  virtual ~PatchApplier() = default;
  // Guarded folders are looked for as far as `reach` above each target.
  virtual Result<void> apply(const std::string& root, std::string_view diff, GuardReach reach) const = 0;
  virtual std::string name() const = 0;
};

class FuzzyApplier final : public PatchApplier {
 public:
  Result<void> apply(const std::string& root, std::string_view diff, GuardReach reach) const override;
  std::string name() const override { return "fuzzy"; }
};

// The applier named by DORV_PATCH_APPLIER, read at every call: always the fuzzy one, after a
// warning for any value other than "fuzzy" (an unset or non-UTF-8 value warns about nothing).
std::unique_ptr<PatchApplier> select_applier();

}  // namespace dorv_tools::patch

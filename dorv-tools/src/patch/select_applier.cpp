#include <cstdlib>

#include "dorv-tools/src/patch/patch_applier.hpp"
#include "dorv-tools/src/patch/warning.hpp"
#include "platform/text/utf8.hpp"

namespace dorv_tools::patch {
namespace {
// The name of the line-exact applier that other builds may include; this build has none.
constexpr std::string_view kStrictApplier = "strict";
constexpr const char* kTarget = "dorv_tools::patch";
}  // namespace

std::unique_ptr<PatchApplier> select_applier() {
  const char* raw = std::getenv("DORV_PATCH_APPLIER");
  if (raw != nullptr && text::is_utf8(raw)) {
    std::string_view value(raw);
    if (value == kStrictApplier) {
      emit_warning({kTarget, "DORV_PATCH_APPLIER=strict is not compiled in; using fuzzy", {{"applier", raw}}});
    } else if (value != "fuzzy") {
      emit_warning({kTarget, "unknown DORV_PATCH_APPLIER; using fuzzy", {{"applier", raw}}});
    }
  }
  return std::make_unique<FuzzyApplier>();
}

}  // namespace dorv_tools::patch

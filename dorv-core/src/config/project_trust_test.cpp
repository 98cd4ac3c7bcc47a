// The private-group test over an account enumeration that ends, finds another holder of the
// group, or fails partway.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "dorv-core/src/config/project_trust.hpp"

namespace dorv_core::config {
namespace {

using Step = std::expected<std::optional<Account>, int>;

TEST(ProjectTrust, APrimaryGroupIsSharedUnlessEveryAccountWasListed) {
  constexpr uid_t kOwner = 1000;
  constexpr gid_t kGroup = 1000;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"only the owner", {Account{0, 0}, Account{kOwner, kGroup}, std::nullopt}, false},
      {"another account", {Account{kOwner, kGroup}, Account{1001, kGroup}, std::nullopt}, true},
      {"an empty list", {std::nullopt}, false},
      {"a failure partway", {Account{kOwner, kGroup}, std::unexpected(EIO)}, true},
      {"a failure at once", {std::unexpected(EACCES)}, true},
      {"a failure after another holder", {Account{1001, kGroup}, std::unexpected(EIO)}, true},
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    const bool shared = primary_group_of_another(kOwner, kGroup, [&] { return c.steps.at(at++); });
    EXPECT_EQ(shared, c.shared) << c.what;
  }
}

}  // namespace
}  // namespace dorv_core::config

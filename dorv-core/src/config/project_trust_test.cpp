// The private-group test over an account enumeration that ends, finds another holder of the
// group, or fails partway; and the group-write allowance of a file whose ACL names a user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "dorv-core/src/config/project_trust.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/os/unique_fd.hpp"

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

// An access ACL in the kernel's form: user rw, user 54321 rw, group r, mask `mask`, other r.
std::string acl_naming_another_user(std::uint16_t mask) {
  std::string out;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  const std::uint32_t entries[5][3] = {
      {0x01, 6, 0xFFFFFFFF}, {0x02, 6, 54321}, {0x04, 4, 0xFFFFFFFF}, {0x10, mask, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}

// Whatever the file's group, a group-writable file whose ACL names another user is not trusted;
// one whose mask withholds write keeps the trust of its mode.
TEST(ProjectTrust, ANamedUserInTheAclTakesAwayTheGroupWriteAllowance) {
  os::TempDir dir("dorv-trust");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "config.toml").string();
  const os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  struct stat st {};
  for (std::uint16_t mask : {4, 6}) {
    const std::string acl = acl_naming_another_user(mask);
    if (::fsetxattr(fd.get(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errno;
      GTEST_SKIP() << "the file system under " << dir.path() << " keeps no POSIX ACLs";
    }
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mask == 6 ? 0664u : 0644u);
    EXPECT_EQ(trusted_project_entry(fd.get(), st), mask == 4) << "mask " << mask;
  }
}

}  // namespace
}  // namespace dorv_core::config

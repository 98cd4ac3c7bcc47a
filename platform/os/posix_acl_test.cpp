// The access-ACL reader: values in the kernel's binary form written here entry by entry, read
// errors handed to the judgement directly, and real files where the temporary directory's file
// system keeps ACLs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/posix_acl.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/os/unique_fd.hpp"

namespace os {
namespace {

struct Entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = 0xFFFFFFFF;
};

void put(std::string& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string acl(const std::vector<Entry>& entries, std::uint32_t version = 2) {
  std::string out;
  put(out, version, 4);
  for (const Entry& e : entries) {
    put(out, e.tag, 2);
    put(out, e.perm, 2);
    put(out, e.id, 4);
  }
  return out;
}

constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;

AccessAcl judge(const std::string& value) { return judge_access_acl(std::string_view(value)); }

TEST(PosixAcl, OnlyTheBaseEntriesLeaveTheModeToTellEverything) {
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}})), AccessAcl::ModeOnly);
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}})), AccessAcl::ModeOnly);
}

TEST(PosixAcl, NamedUsersOrGroupsMakeAnExtendedAcl) {
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kUser, 6, 1234}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}})), AccessAcl::Extended);
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 4}, {kGroup, 6, 50}, {kMask, 6}, {kOther, 4}})), AccessAcl::Extended);
  // Read-only named entries too: the judgement is of the ACL's shape, the mode says who may write.
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kUser, 4, 1234}, {kGroupObj, 4}, {kMask, 4}, {kOther, 4}})), AccessAcl::Extended);
}

TEST(PosixAcl, MalformedValuesAreUnreadable) {
  const std::string good = acl({{kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}});
  EXPECT_EQ(judge(""), AccessAcl::Unreadable);
  EXPECT_EQ(judge(good.substr(0, 3)), AccessAcl::Unreadable);                        // a short header
  EXPECT_EQ(judge(good.substr(0, good.size() - 1)), AccessAcl::Unreadable);          // a cut entry
  EXPECT_EQ(judge(good + "\x01"), AccessAcl::Unreadable);                            // a stray byte
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}}, 1)), AccessAcl::Unreadable);  // version 1
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}}, 0x02000000)), AccessAcl::Unreadable);  // big-endian 2
  EXPECT_EQ(judge(acl({})), AccessAcl::Unreadable);                                   // no entries
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}, {0x40, 4}})), AccessAcl::Unreadable);  // unknown tag
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}})), AccessAcl::Unreadable);      // no other entry
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kUserObj, 6}, {kGroupObj, 6}, {kOther, 4}})), AccessAcl::Unreadable);
  EXPECT_EQ(judge(acl({{kUserObj, 6}, {kGroupObj, 6}, {kMask, 6}, {kMask, 6}, {kOther, 4}})), AccessAcl::Unreadable);
}

TEST(PosixAcl, OnlyAMissingAttributeOrMissingSupportIsNoAcl) {
  EXPECT_EQ(judge_access_acl(std::unexpected(ENODATA)), AccessAcl::ModeOnly);
  EXPECT_EQ(judge_access_acl(std::unexpected(ENOTSUP)), AccessAcl::ModeOnly);
  EXPECT_EQ(judge_access_acl(std::unexpected(EOPNOTSUPP)), AccessAcl::ModeOnly);
  for (int e : {EIO, EACCES, EPERM, ERANGE, E2BIG, EBADF, ENOMEM, EINTR})
    EXPECT_EQ(judge_access_acl(std::unexpected(e)), AccessAcl::Unreadable) << e;
}

TEST(PosixAcl, ReadFromTheDescriptor) {
  TempDir dir("dorv-acl");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "f").string();
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  EXPECT_EQ(access_acl(fd.get()), AccessAcl::ModeOnly);  // no attribute
  const std::string named = acl({{kUserObj, 6}, {kUser, 6, 1234}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}});
  if (::fsetxattr(fd.get(), "system.posix_acl_access", named.data(), named.size(), 0) != 0) {
    ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << errno;
    GTEST_SKIP() << "the file system under " << dir.path() << " keeps no POSIX ACLs";
  }
  EXPECT_EQ(access_acl(fd.get()), AccessAcl::Extended);
  // A directory holds one as well, read from its own descriptor.
  const std::string sub = (dir.path() / "d").string();
  ASSERT_EQ(::mkdir(sub.c_str(), 0775), 0);
  const UniqueFd dfd(::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(dfd.get(), 0);
  EXPECT_EQ(access_acl(dfd.get()), AccessAcl::ModeOnly);
  ASSERT_EQ(::fsetxattr(dfd.get(), "system.posix_acl_access", named.data(), named.size(), 0), 0);
  EXPECT_EQ(access_acl(dfd.get()), AccessAcl::Extended);
  // An ACL too long for the reader's buffer has named entries: it is not taken for none.
  std::vector<Entry> entries = {{kUserObj, 6}};
  for (std::uint32_t uid = 2000; uid < 2040; ++uid) entries.push_back({kUser, 6, uid});
  entries.insert(entries.end(), {{kGroupObj, 4}, {kMask, 6}, {kOther, 4}});
  const std::string many = acl(entries);
  ASSERT_EQ(::fsetxattr(fd.get(), "system.posix_acl_access", many.data(), many.size(), 0), 0) << errno;
  EXPECT_EQ(access_acl(fd.get()), AccessAcl::Unreadable);
}

}  // namespace
}  // namespace os

/*
 * Exercises the frame store in memory and on disk: the inclusive size limit, write-once records
 * and their file permissions, verified reads that catch edited files, the text of each read
 * failure, and the bounds of `read_limited`. Small helpers build byte vectors from strings, read
 * and overwrite files directly, and look for leftover temporary files in a store directory.
 */
#include "agent-harness/src/store/frame_store.hpp"

#include <gtest/gtest.h>

#include "platform/os/temp_dir.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent-harness/src/codec/typed_load.hpp"
#include "agent-harness/src/store/store_files.hpp"

namespace agent_harness::store {
namespace {

namespace fs = std::filesystem;


Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void spit(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }
// Any name beginning with ".tmp" counts, so a write that leaves its temporary file behind is
// caught.
bool has_temp_files(const fs::path& dir) {
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".tmp")) return true;
  return false;
}

const Bytes kRecord = {0xA1, 0x61, 0x61, 0x01};  // {"a": 1}, canonical

TEST(FrameStore, MaterialLimitIsInclusive) {
  // The same assertions run once in memory and once on disk.
  for (bool on_disk : {false, true}) {
    os::TempDir d("dorv-store");
    // With limit 4, "abcd" (4 bytes) is stored and "abcde" (5 bytes) is refused, which shows the
    // bound is inclusive.
    auto store = on_disk ? *FrameStore::open(d.path().string(), 4) : FrameStore::in_memory(4);
    auto id = store.put_source(b("abcd"));
    ASSERT_TRUE(id);
    EXPECT_EQ(*store.get_source(*id), b("abcd"));
    EXPECT_EQ(*store.source_len(*id), 4u);
    auto over = store.put_source(b("abcde"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "harness budget exhausted: record bytes exceed limit 4");
    // The limit check comes first, so the identifier computed over these non-CBOR bytes never
    // matters.
    auto rec = store.put_record(b("abcde"), content_codec::dag_cbor_cid_unchecked(b("abcde")));
    ASSERT_FALSE(rec);
    // Here the "Insert: " prefix comes from the conversion, while the budget error for material
    // carries no operation name.
    EXPECT_EQ(codec_error_to_harness_error(rec.error()).display(), "frame storage: Insert: record bytes exceed limit 4");
  }
}

TEST(FrameStore, RecordsAreWrittenOnce) {
  os::TempDir d("dorv-store");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid id = content_codec::dag_cbor_cid_unchecked(kRecord);
  ASSERT_TRUE(store.put_record(kRecord, id));
  // A second write of the same bytes under the same identifier succeeds and leaves one file.
  ASSERT_TRUE(store.put_record(kRecord, id));
  const fs::path file = d.path() / (id.to_string() + ".cbor");
  EXPECT_EQ(slurp(file), std::string(kRecord.begin(), kRecord.end()));
  EXPECT_FALSE(has_temp_files(d.path()));
  // A written record file has exactly owner read and write permissions.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Other bytes under a taken name are refused and the file is left alone.
  Cid other = content_codec::dag_cbor_cid_unchecked(b("\xA0"));
  // A file with other content is planted under the record's name before the store writes there.
  spit(d.path() / (other.to_string() + ".cbor"), "different");
  auto r = store.put_record(b("\xA0"), other);
  ASSERT_FALSE(r);
  EXPECT_TRUE(codec_error_to_harness_error(r.error()).display().ends_with("occupied content address contains different bytes"));
  EXPECT_EQ(slurp(d.path() / (other.to_string() + ".cbor")), "different");
  EXPECT_FALSE(has_temp_files(d.path()));

  // In memory the same rule is a collision.
  auto mem = FrameStore::in_memory(1 << 20);
  ASSERT_TRUE(mem.put_record(kRecord, id));
  ASSERT_TRUE(mem.put_record(kRecord, id));
  // In memory the same situation yields the collision text, not the disk message about an occupied
  // address.
  auto c = mem.put_record(b("\xA0"), id);
  ASSERT_FALSE(c);
  EXPECT_EQ(codec_error_to_harness_error(c.error()).display(),
            "frame storage: content-id collision: " + id.to_string() + " already holds different bytes");
}

TEST(FrameStore, VerifiedReadsCatchEditedFiles) {
  os::TempDir d("dorv-store");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid id = content_codec::dag_cbor_cid_unchecked(kRecord);
  ASSERT_TRUE(store.put_record(kRecord, id));
  const fs::path file = d.path() / (id.to_string() + ".cbor");
  // The permissions are widened first because the store leaves its files without owner execute,
  // and this keeps the overwrite below reliable.
  fs::permissions(file, fs::perms::owner_all);
  spit(file, "\xA0");
  // The plain load returns the edited bytes unchecked; only the verified load notices the change.
  EXPECT_EQ(*store.load_record(id), b("\xA0"));
  auto v = store.load_record_verified(id);
  ASSERT_FALSE(v);
  EXPECT_EQ(codec_error_to_harness_error(v.error()).display(),
            "frame storage: content verification failed: expected " + id.to_string() + ", computed " +
                content_codec::dag_cbor_cid_unchecked(b("\xA0")).to_string());

  auto src = *store.put_source(b("material"));
  const fs::path sfile = d.path() / src.to_string();
  fs::permissions(sfile, fs::perms::owner_all);
  spit(sfile, "MATERIAL!");
  // `source_len` reports the new 9-byte size because it only stats the file, while `get_source`
  // re-hashes and refuses it.
  EXPECT_EQ(*store.source_len(src), 9u);
  EXPECT_EQ(store.get_source(src).error().display(), "frame integrity: source substituted: " + src.to_string());

  // A raw identifier never verifies as a record, even over the same digest.
  auto mem = FrameStore::in_memory(1 << 20);
  Cid raw = content_codec::raw_cid(kRecord);
  // `put_record` does not check the identifier against the bytes, so the raw identifier is stored.
  // The verified read then fails because the recomputed identifier has the record profile.
  ASSERT_TRUE(mem.put_record(kRecord, raw));
  EXPECT_FALSE(mem.load_record_verified(raw));
}

TEST(FrameStore, ReadFailures) {
  os::TempDir d("dorv-store");
  auto store = *FrameStore::open(d.path().string(), 1 << 20);
  Cid id = content_codec::dag_cbor_cid_unchecked(kRecord);
  // A directory sitting at the record's path makes the read fail as "not a regular file".
  fs::create_directory(d.path() / (id.to_string() + ".cbor"));
  EXPECT_EQ(codec_error_to_harness_error(store.load_record(id).error()).display(),
            "frame storage: Get: record is not a regular file");

  Cid absent = content_codec::raw_cid(b("never stored"));
  // A missing source gives the system's own text on disk, but "source absent" in memory.
  EXPECT_EQ(store.get_source(absent).error().display(), "frame storage: No such file or directory (os error 2)");
  EXPECT_EQ(FrameStore::in_memory(8).get_source(absent).error().display(),
            "frame storage: source absent: " + absent.to_string());
  Cid missing = content_codec::dag_cbor_cid_unchecked(b("\xA0"));
  EXPECT_EQ(codec_error_to_harness_error(store.load_record(missing).error()).display(),
            "frame storage: node not found: " + missing.to_string());

  // A record file that is a symbolic link to the right bytes reads normally.
  Cid linked = content_codec::dag_cbor_cid_unchecked(b("\xF6"));
  spit(d.path() / "elsewhere", "\xF6");
  // The symbolic link is followed, and the target's bytes verify against the identifier.
  fs::create_symlink(d.path() / "elsewhere", d.path() / (linked.to_string() + ".cbor"));
  EXPECT_EQ(*store.load_record_verified(linked), b("\xF6"));

  EXPECT_EQ(FrameStore::open(d.path().string(), 0).error().display(),
            "harness budget exhausted: record bytes limit must be positive");
}

TEST(StoreFiles, ReadLimitedBounds) {
  os::TempDir d("dorv-store");
  spit(d.path() / "f", std::string(10, 'x'));
  // The limit is inclusive: 10 bytes pass at limit 10 and fail at 9. The largest limit reads
  // normally.
  EXPECT_EQ(read_limited((d.path() / "f").string(), 10)->size(), 10u);
  EXPECT_EQ(read_limited((d.path() / "f").string(), 9).error().text(), "record bytes exceed limit 9");
  EXPECT_EQ(read_limited((d.path() / "f").string(), UINT64_MAX)->size(), 10u);
}

}  // namespace
}  // namespace agent_harness::store

/*
 * Implements the frame store in two modes, chosen by whether `directory_` holds a path. Without a
 * path, records and material live in two maps keyed by identifier. With a path, they live in files
 * named "<id>.cbor" and "<id>", written through `write_once` and read through `read_limited` on
 * the store's file system. Every write checks the record limit before anything else, and every
 * disk read is bounded by it. A record is checked against its identifier only by
 * `load_record_verified`, which recomputes its DAG-CBOR identifier. Material is re-hashed to its
 * raw identifier on every `get_source`.
 */
#include "agent-harness/src/store/frame_store.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "agent-harness/src/store/store_files.hpp"

namespace agent_harness::store {

namespace {
// One text serves both the budget error and the Insert backend error; a limit of 4 reads "record
// bytes exceed limit 4".
std::string limit_text(std::uint64_t limit) { return fmt::format("record bytes exceed limit {}", limit); }
std::string_view chars(ByteView b) { return content_codec::as_chars(b); }
Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// With no directory, every method below takes its map branch. In this mode the file system is
// reached only through `file_system()`.
FrameStore FrameStore::in_memory(std::uint64_t max_record_bytes) {
  return FrameStore(std::nullopt, max_record_bytes, os::real_file_system());
}

HarnessResult<FrameStore> FrameStore::open(const std::string& directory, std::uint64_t max_record_bytes,
                                           os::FileSystem& fs) {
  // Only `open` refuses a zero limit. An in-memory store with limit 0 accepts nothing but empty
  // writes, because any non-empty size exceeds it.
  if (max_record_bytes == 0) return std::unexpected(HarnessError::budget("record bytes limit must be positive"));
  if (auto r = create_dir_all(fs, directory); !r) return std::unexpected(HarnessError::storage(r.error().text()));
  // Resolution runs after creation, so the stored directory is the canonical absolute path that
  // `record_path` and `source_path` build on.
  auto resolved = fs.canonical(directory);
  if (!resolved) return std::unexpected(HarnessError::storage(resolved.error().text()));
  return FrameStore(std::move(*resolved), max_record_bytes, fs);
}

std::string FrameStore::record_path(const Cid& id) const {
  return (std::filesystem::path(*directory_) / (id.to_string() + ".cbor")).string();
}
std::string FrameStore::source_path(const Cid& id) const {
  return (std::filesystem::path(*directory_) / id.to_string()).string();
}

StoreResult<void> FrameStore::put_record(ByteView bytes, const Cid& id) {
  // The limit is inclusive: with limit 4, 4 bytes pass and 5 are refused in both modes, before any
  // lookup or write.
  if (bytes.size() > max_record_bytes_)
    return std::unexpected(StoreError::backend(content_codec::StoreOp::Insert, limit_text(max_record_bytes_)));
  if (!directory_) {
    auto it = record_map_.find(id);
    if (it == record_map_.end()) {
      record_map_.emplace(id, Bytes(bytes.begin(), bytes.end()));
      return {};
    }
    // Equal bytes under a taken identifier succeed without a second copy. Different bytes are a
    // collision, and the stored copy is kept.
    if (ByteView(it->second).size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), it->second.begin()))
      return {};
    return std::unexpected(StoreError::collision(id));
  }
  // The cause is the write's message: the conversion to a harness error adds the one prefix.
  if (auto r = write_once(*fs_, record_path(id), chars(bytes), max_record_bytes_); !r)
    return std::unexpected(StoreError::backend(content_codec::StoreOp::Insert, r.error().message));
  return {};
}

StoreResult<Bytes> FrameStore::load_record(const Cid& id) const {
  if (!directory_) {
    auto it = record_map_.find(id);
    // A missing entry is reported as not found, not as a backend failure, in both modes.
    if (it == record_map_.end()) return std::unexpected(StoreError::not_found(id));
    return it->second;
  }
  auto bytes = read_limited(record_path(id), max_record_bytes_, *fs_);
  if (!bytes) {
    // Only a missing file maps to not found. Any other read failure, such as a path that is a
    // directory, becomes a Get backend error with the system's text.
    if (bytes.error().not_found()) return std::unexpected(StoreError::not_found(id));
    return std::unexpected(StoreError::backend(content_codec::StoreOp::Get, bytes.error().text()));
  }
  return to_bytes(*bytes);
}

StoreResult<Bytes> FrameStore::load_record_verified(const Cid& id) const {
  auto bytes = load_record(id);
  if (!bytes) return bytes;
  // The identifier is recomputed from the loaded bytes, so edited file contents cannot pass under
  // the old name.
  Cid computed = content_codec::dag_cbor_cid_unchecked(*bytes);
  // The computed identifier has the record profile, so equality also checks the requested one's.
  if (id != computed)
    return std::unexpected(
        StoreError::from_codec(content_codec::CodecError::mismatch(id.to_string(), computed.to_string())));
  return bytes;
}

HarnessResult<Cid> FrameStore::put_source(ByteView bytes) {
  if (bytes.size() > max_record_bytes_) return std::unexpected(HarnessError::budget(limit_text(max_record_bytes_)));
  // The identifier is derived from the bytes, so the caller cannot choose it. Different stored
  // bytes under the same raw identifier are reported as an integrity collision.
  Cid id = content_codec::raw_cid(bytes);
  if (!directory_) {
    auto it = source_map_.find(id);
    if (it == source_map_.end()) {
      source_map_.emplace(id, Bytes(bytes.begin(), bytes.end()));
    } else if (!(it->second.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), it->second.begin()))) {
      return std::unexpected(HarnessError::integrity(fmt::format("source collision: {}", id.to_string())));
    }
    return id;
  }
  // On disk, the `write_once` error is already a harness error and is returned as it is.
  if (auto r = write_once(*fs_, source_path(id), chars(bytes), max_record_bytes_); !r) return std::unexpected(r.error());
  return id;
}

HarnessResult<std::uint64_t> FrameStore::source_len(const Cid& id) const {
  std::uint64_t len = 0;
  if (!directory_) {
    auto it = source_map_.find(id);
    if (it == source_map_.end())
      return std::unexpected(HarnessError::storage(fmt::format("source absent: {}", id.to_string())));
    len = it->second.size();
  } else {
    // On disk, the length comes from `stat` without reading or hashing, so it reports the size of
    // whatever file is there now.
    auto st = fs_->stat(source_path(id));
    if (!st) return std::unexpected(HarnessError::storage(st.error().text()));
    len = static_cast<std::uint64_t>(st->st_size);
  }
  // A length over the limit is refused even though nothing is read, matching the bound every read
  // enforces.
  if (len > max_record_bytes_) return std::unexpected(HarnessError::budget(limit_text(max_record_bytes_)));
  return len;
}

HarnessResult<Bytes> FrameStore::get_source(const Cid& id) const {
  Bytes bytes;
  if (!directory_) {
    auto it = source_map_.find(id);
    if (it == source_map_.end())
      return std::unexpected(HarnessError::storage(fmt::format("source absent: {}", id.to_string())));
    bytes = it->second;
  } else {
    auto read = read_limited(source_path(id), max_record_bytes_, *fs_);
    if (!read) return std::unexpected(HarnessError::storage(read.error().text()));
    bytes = to_bytes(*read);
  }
  // Material is re-hashed in both modes, so bytes replaced on disk give an integrity error instead
  // of being returned.
  if (id != content_codec::raw_cid(bytes))
    return std::unexpected(HarnessError::integrity(fmt::format("source substituted: {}", id.to_string())));
  return bytes;
}

}  // namespace agent_harness::store

// The frame store: structured records (canonical DAG-CBOR bytes under their identifier) and raw
// material (bytes under their raw identifier), in a directory or in memory.
//
// Guarantees: nothing is ever deleted or rewritten; writing equal content twice keeps one copy,
// different content under a taken identifier is refused; every read is bounded by the record
// limit; verified reads re-hash the bytes, so a file changed on disk is reported, never used.
// A directory store does every file operation through its file system (the operating system's,
// or a test double).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "agent-harness/src/cid_map.hpp"
#include "agent-harness/src/harness_error.hpp"
#include "agent-harness/src/store/record_store.hpp"
#include "content-codec/content_codec.hpp"
#include "platform/os/file_system.hpp"

namespace agent_harness::store {

template <class T>
using StoreResult = std::expected<T, StoreError>;

class FrameStore final : public RecordStore {
 public:
  // A store kept in memory.
  static FrameStore in_memory(std::uint64_t max_record_bytes);
  // Creates `directory` (with parents) if needed and resolves it to its canonical absolute path.
  // Budget "record bytes limit must be positive" for a zero limit; Storage with the system's text.
  static HarnessResult<FrameStore> open(const std::string& directory, std::uint64_t max_record_bytes,
                                        os::FileSystem& fs = os::real_file_system());

  const std::optional<std::string>& directory() const { return directory_; }
  os::FileSystem& file_system() const { return *fs_; }
  std::uint64_t max_record_bytes() const { return max_record_bytes_; }

  StoreResult<void> put_record(ByteView bytes, const Cid& id) override;
  StoreResult<Bytes> load_record(const Cid& id) const;
  StoreResult<Bytes> load_record_verified(const Cid& id) const override;

  HarnessResult<Cid> put_source(ByteView bytes);
  HarnessResult<std::uint64_t> source_len(const Cid& id) const;
  HarnessResult<Bytes> get_source(const Cid& id) const;

 private:
  FrameStore(std::optional<std::string> dir, std::uint64_t limit, os::FileSystem& fs)
      : directory_(std::move(dir)), max_record_bytes_(limit), fs_(&fs) {}
  std::string record_path(const Cid& id) const;
  std::string source_path(const Cid& id) const;

  std::optional<std::string> directory_;
  agent_harness::CidMap<Bytes> record_map_;
  agent_harness::CidMap<Bytes> source_map_;
  std::uint64_t max_record_bytes_;
  os::FileSystem* fs_;
};

}  // namespace agent_harness::store

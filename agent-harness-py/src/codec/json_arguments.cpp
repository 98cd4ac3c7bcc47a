/*
 * Turns JSON argument texts into values: a single value, an array of values, or an array of
 * identifier strings. Both array readers work the same way. A reader over the whole text walks the
 * array with read_sequence, and a callback appends each element to a local vector. After the walk,
 * r.end() must succeed, so nothing but blanks may follow the array.
 */
#include "agent-harness-py/src/codec/json_arguments.hpp"

#include "content-codec/profile.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace agent_harness_py {

json::Result<json::Value> parse_json_value(std::string_view text) { return json::parse(text); }

json::Result<std::vector<json::Value>> parse_messages_json(std::string_view text) {
  json::Reader r(text);
  std::vector<json::Value> out;
  // The first element that fails stops the walk, and its error is returned unchanged. The partly
  // filled vector is dropped with it.
  auto done = json::read_sequence(r, [&](json::Reader& rr) -> json::Result<void> {
    auto v = rr.value();
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // This check runs after the sequence, so text after the closing bracket fails even when every
  // element parsed.
  if (auto end = r.end(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

json::Result<std::vector<content_codec::Cid>> parse_sources_json(std::string_view text) {
  json::Reader r(text);
  std::vector<content_codec::Cid> out;
  auto done = json::read_sequence(r, [&](json::Reader& rr) -> json::Result<void> {
    auto s = rr.string();
    if (!s) return std::unexpected(std::move(s.error()));
    auto cid = content_codec::parse_dag_cbor_cid(*s);
    // Only the codec error's text crosses into the new json::Error; its kind is dropped.
    if (!cid) return std::unexpected(json::Error{cid.error().text()});
    out.push_back(*cid);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  if (auto end = r.end(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

}  // namespace agent_harness_py

/*
 * Reads MCP server entries and the secret values in their `env` and `headers` maps.
 * SecretValueReader tries the untagged choices in a fixed order: first plain text, then a
 * reference given as an array or a table. When neither fits, it fails with one fixed message. The
 * helpers and the reader are templates over a flavour F, so the same code serves the parsed
 * document and the value tree, and both are instantiated explicitly below.
 */
#include "dorv-core/src/config/mcp_servers.hpp"

namespace dorv_core::config {
namespace {

// A text element of a reference: a string, and in the value tree a date-time as its text.
template <class F>
std::optional<std::string> text_of(typename F::In v) {
  if (F::kind(v) == toml::Kind::String) return F::take_string(v);
  // A date-time counts as text only in a flavour whose kDateTimeIsText is set; otherwise it makes
  // the value unreadable as a secret.
  if (F::kDateTimeIsText && F::kind(v) == toml::Kind::DateTime) return F::datetime_text(v);
  return std::nullopt;
}

template <class F>
std::optional<SecretRef> secret_ref(typename F::In v) {
  SecretRef ref;
  // Array positions 0, 1 and 2 map onto env, file and cmd. So ["A", "B"] sets env to "A" and file
  // to "B", and leaves cmd empty.
  std::optional<std::string>* parts[] = {&ref.env, &ref.file, &ref.cmd};
  if (F::kind(v) == toml::Kind::Array) {
    // A fourth item has no part to fill, so the value is not a reference. An empty array gives a
    // reference with all three parts absent.
    if (F::item_count(v) > 3) return std::nullopt;
    for (std::size_t i = 0; i < F::item_count(v); ++i) {
      *parts[i] = text_of<F>(F::item(v, i));
      if (!*parts[i]) return std::nullopt;
    }
    return ref;
  }
  if (F::kind(v) != toml::Kind::Table) return std::nullopt;
  for (std::size_t i = 0; i < F::entry_count(v); ++i) {
    const std::string key = F::entry_key(v, i);
    std::optional<std::string>* part = key == "env" ? parts[0] : key == "file" ? parts[1] : key == "cmd" ? parts[2] : nullptr;
    // An unknown key, or a part already filled, rejects the whole table. An empty table gives a
    // reference with no parts.
    if (!part || *part) return std::nullopt;
    *part = text_of<F>(F::entry_value(v, i));
    if (!*part) return std::nullopt;
  }
  return ref;
}

}  // namespace

template <class F>
Read<SecretValue> SecretValueReader::read(typename F::In v) {
  // Buffering the value converts its numbers first; one it cannot hold fails the choice.
  if (auto r = F::buffer(v); !r) return Fail(std::move(r.error()));
  // Text is tried before the reference, so a string is always kept as a plain value and never
  // turned into a SecretRef.
  if (auto plain = text_of<F>(v)) return SecretValue{std::move(*plain)};
  if (auto ref = secret_ref<F>(v)) return SecretValue{std::move(*ref)};
  ReadError e("data did not match any variant of untagged enum SecretValue");
  F::place(e, v);
  return Fail(std::move(e));
}

// The template body lives in this file, so other files can use only these two flavours.
template Read<SecretValue> SecretValueReader::read<DocumentFlavour>(const toml::Value&);
template Read<SecretValue> SecretValueReader::read<TreeFlavour>(toml::Node&);

const RecordSpec<McpServerEntry>& McpServerEntry::spec() {
  using M = McpServerEntry;
  // Keys marked Default that are absent keep the member initialisers from the header, for example
  // enabled true and type Stdio.
  static const RecordSpec<M> spec{
      "McpServerEntry",
      {
          field<&M::name, String>("name", Presence::Default),
          field<&M::enabled, Bool>("enabled", Presence::Default),
          field<&M::type, EnumOf<McpTransport>>("type", Presence::Default),
          field<&M::command, String>("command", Presence::Optional),
          field<&M::args, StringList, Mark::NonEmpty>("args", Presence::Default),
          field<&M::login_argv, StringList, Mark::NonEmpty>("login_argv", Presence::Default),
          field<&M::env, SecretMap, Mark::NonEmpty>("env", Presence::Default),
          field<&M::url, String>("url", Presence::Optional),
          field<&M::headers, SecretMap, Mark::NonEmpty>("headers", Presence::Default),
          field<&M::request_timeout_secs, U64>("request_timeout_secs", Presence::Optional, {"requestTimeoutSecs"}),
      },
  };
  return spec;
}

Read<std::size_t> match_mcp_server_entry_key(std::string_view key) { return McpServerEntry::spec().match_key(key); }
Read<std::vector<McpServerEntry>> read_mcp_server_entry_from_value(toml::Node& value) {
  return ListOf<RecordOf<McpServerEntry>>::read<TreeFlavour>(value);
}
Read<std::map<std::string, SecretValue>> read_secret_map_from_value(toml::Node& value) {
  return SecretMap::read<TreeFlavour>(value);
}
Read<std::map<std::string, SecretValue>> read_secret_map_from_document(const toml::Value& value) {
  return SecretMap::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config

// The `[[mcp_servers]]` entries: how an MCP server is reached, its environment and request
// headers (secret values: a plain string or a reference to where the value is kept, never
// resolved here) and a request time-out. No key is required; unknown keys are ignored;
// `requestTimeoutSecs` is another spelling of `request_timeout_secs`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorv-core/src/config/record.hpp"
#include "dorv-core/src/config/words.hpp"

namespace dorv_core::config {

// Where a secret is taken from; any of the three may be given, or none.
struct SecretRef {
  std::optional<std::string> env;
  std::optional<std::string> file;
  std::optional<std::string> cmd;
  bool operator==(const SecretRef&) const = default;
};

// Untagged: a plain string, tried first, or a SecretRef (a table of `env`, `file`, `cmd`
// strings, or an array of at most three strings in that order). When neither fits, both
// refusals are dropped for one fixed text.
struct SecretValue {
  std::variant<std::string, SecretRef> value;
  bool operator==(const SecretValue&) const = default;
};

struct SecretValueReader {
  using T = SecretValue;
  template <class F>
  static Read<T> read(typename F::In v);
  template <class Out>
  static Written<Out> write(const T& v) {
    if (const auto* plain = std::get_if<std::string>(&v.value)) return Emit<Out>::string(*plain);
    const SecretRef& ref = std::get<SecretRef>(v.value);
    Out table = Emit<Out>::table();
    for (const auto& [key, part] : {std::pair{"env", &ref.env}, std::pair{"file", &ref.file}, std::pair{"cmd", &ref.cmd}})
      if (*part) Emit<Out>::set(table, key, Emit<Out>::string(**part));
    return table;
  }
};

using SecretMap = MapOf<SecretValueReader>;

struct McpServerEntry {
  std::string name;
  bool enabled = true;
  McpTransport type = McpTransport::Stdio;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::vector<std::string> login_argv;
  std::map<std::string, SecretValue> env;
  std::optional<std::string> url;
  std::map<std::string, SecretValue> headers;
  std::optional<std::uint64_t> request_timeout_secs;
  // Not a key: set by the loader on entries taken from a project layer.
  bool project_origin = false;
  static const RecordSpec<McpServerEntry>& spec();
  bool operator==(const McpServerEntry&) const = default;
};

Read<std::size_t> match_mcp_server_entry_key(std::string_view key);
// The whole `mcp_servers` list.
Read<std::vector<McpServerEntry>> read_mcp_server_entry_from_value(toml::Node& value);
Read<std::map<std::string, SecretValue>> read_secret_map_from_value(toml::Node& value);
Read<std::map<std::string, SecretValue>> read_secret_map_from_document(const toml::Value& value);

}  // namespace dorv_core::config

// Reading a 1 MB configuration (5,000 model tunings, 1,000 profiles, 500 MCP servers with
// secret maps) against Python's tomllib reading the same text: the document reader behind
// one file's load, and the value-tree conversion plus the reader of the merged layers.
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "bench/tomllib_peer.hpp"
#include "dorv-core/src/config/config.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "platform/toml/parse.hpp"

namespace {

// Builds the configuration text in memory: one backend, then 5,000 model tunings, 1,000 profiles
// and 500 MCP servers, whose env and headers mix plain strings with env, file and cmd tables.
std::string make_config() {
  std::string out = "default_backend = \"gpu\"\n[[backends]]\nname = \"gpu\"\nendpoint = \"http://127.0.0.1:8000\"\n";
  // Values vary with i so that entries differ: i = 9 gives model family-9:9b, num_ctx 4096*(1+1) =
  // 8192, max_tool_rounds 19 and real_context_discovery true.
  for (int i = 0; i < 5000; ++i)
    out += fmt::format(
        "[[model_tuning]]\nmodel = \"family-{0}:{1}b\"\nnum_ctx = {2}\nmax_tool_rounds = {3}\noverflow_retry = \"off\"\n"
        "real_context_discovery = {4}\n",
        i % 97, i, 4096 * (1 + i % 8), 10 + i % 50, i % 2 ? "true" : "false");
  // Doubled braces are fmt escapes that emit the single braces of TOML inline tables.
  for (int i = 0; i < 1000; ++i)
    out += fmt::format(
        "[profiles.profile-{0}]\ntechniques = [\"plan\", \"verify\", \"t{0}\"]\nverify_gate = {{ surface_match = "
        "\"prefix\", tier = \"revert_once\" }}\nretry = {{ max_retries = {1} }}\n",
        i, i % 5);
  for (int i = 0; i < 500; ++i)
    out += fmt::format(
        "[[mcp_servers]]\nname = \"server-{0}\"\ntype = \"stdio\"\ncommand = \"/usr/bin/mcp-{0}\"\n"
        "args = [\"--port\", \"{1}\", \"--verbose\"]\nrequestTimeoutSecs = 30\n"
        "env = {{ TOKEN = {{ env = \"HOST_TOKEN_{0}\" }}, MODE = \"fast\", KEY = {{ file = \"/run/keys/{0}\" }} }}\n"
        "headers = {{ Authorization = {{ cmd = \"pass show mcp/{0}\" }}, X-Trace = \"on\" }}\n",
        i, 9000 + i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  namespace config = dorv_core::config;
  const std::string path = bench::scratch_dir(argc, argv) + "/config.toml";
  const std::string text = make_config();
  // The file is written only for the Python peer, which reads it by path; the timed runs parse the
  // in-memory text.
  std::ofstream(path, std::ios::binary) << text;
  bool ok = true;
  const double document_s = bench::best_seconds(5, [&] {
    auto doc = toml::parse(text);
    // ok accumulates across runs, so any run whose parse or read fails leaves it false.
    ok = ok && doc && config::read_config_from_document(*doc).has_value();
  });
  const double tree_s = bench::best_seconds(5, [&] {
    auto doc = toml::parse(text);
    // On a parse failure the ternary yields a Read of an empty Node only so that both branches
    // share one type; the check below still fails on doc.
    auto tree = doc ? config::read_toml_table_from_document(doc->root) : config::Read<toml::Node>(toml::Node{});
    ok = ok && doc && tree && config::read_config_from_value(*tree).has_value();
  });
  if (!ok) {
    std::fprintf(stderr, "config bench: the configuration did not read\n");
    return 1;
  }
  // Sizes are decimal megabytes, so the rate is bytes / 1e6 / best seconds.
  const double mb = static_cast<double>(text.size()) / 1e6;
  bench::Report document;
  document.name = fmt::format("config: read a {:.1f} MB configuration document", mb);
  document.unit = "MB/s";
  document.ours = mb / document_s;
  document.peer_name = "python tomllib.loads";
  document.peer_python = bench::kTomllibPeer;
  document.peer_args = {path};
  bench::print(document);
  // Copying the first report keeps the unit and the tomllib peer and its path, so both lines
  // compare against the same peer run.
  bench::Report tree = document;
  tree.name = fmt::format("config: read a {:.1f} MB configuration through the value tree", mb);
  tree.ours = mb / tree_s;
  bench::print(tree);
  return 0;
}

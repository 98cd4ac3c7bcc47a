// Reading a 5 MB TOML document against Python's tomllib: parsing alone, and parsing then
// building the generic value tree the layered configuration is merged in.
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "bench/tomllib_peer.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "platform/toml/parse.hpp"

namespace {

// Sections of strings, integers, floats, booleans, date-times, arrays and inline tables,
// with comments, dotted keys and arrays of tables.
std::string make_document(std::size_t target) {
  std::string out = "# generated\ntitle = \"bench\"\n";
  for (std::size_t i = 0; out.size() < target; ++i) {
    out += fmt::format(
        "\n[section_{0}]  # section {0}\nname = \"entry {0} \\u00e9 with \\\"quotes\\\"\"\nvalue = {1}\nratio = {2}\n"
        "enabled = {3}\nwhen = 1979-05-27T07:32:{4:02}Z\ntags = [\"a\", 'b', \"\"\"c\"\"\"]\n"
        "limits = {{ low = {5}, high = 0x{6:x}, nested.deep = [1, 2.5, -3] }}\nsub.key = 'literal {0}'\n"
        "[[section_{0}.items]]\nid = {0}\n[[section_{0}.items]]\nid = {7}\n",
        i, i * 7919, static_cast<double>(i) / 3.0, i % 2 ? "true" : "false", i % 60, i % 1000, i * 31, i + 1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::scratch_dir(argc, argv) + "/document.toml";
  const std::string text = make_document(5'000'000);
  std::ofstream(path, std::ios::binary) << text;
  bool ok = true;
  const double parse_s = bench::best_seconds(5, [&] { ok = ok && toml::parse(text).has_value(); });
  const double tree_s = bench::best_seconds(5, [&] {
    auto doc = toml::parse(text);
    ok = ok && doc && dorv_core::config::read_toml_table_from_document(doc->root).has_value();
  });
  if (!ok) {
    std::fprintf(stderr, "toml bench: the document did not read\n");
    return 1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  bench::Report parse;
  parse.name = "toml: parse 5 MB document";
  parse.unit = "MB/s";
  parse.ours = mb / parse_s;
  parse.peer_name = "python tomllib.loads";
  parse.peer_python = bench::kTomllibPeer;
  parse.peer_args = {path};
  bench::print(parse);
  bench::Report tree = parse;
  tree.name = "toml: parse 5 MB document into a value tree";
  tree.ours = mb / tree_s;
  bench::print(tree);
  return 0;
}

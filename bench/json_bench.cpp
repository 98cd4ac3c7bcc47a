// Reading and writing a 10 MB JSON document against Python's json module.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_support.hpp"
#include "platform/json/json.hpp"

namespace {

// A deterministic document of about `target` bytes: records with texts, integers, floats,
// booleans, nested objects and arrays, some non-ASCII text and escapes.
json::Value make_document(std::size_t target) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "épsilon", "ζeta", "eta", "theta",
                                 "iota", "kappa", "lambda \"quoted\"", "mu\tnu", "日本", "omicron"};
  auto words = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += kWords[next() % std::size(kWords)];
    }
    return s;
  };
  json::Array records;
  std::size_t approx = 0;
  for (std::uint64_t id = 0; approx < target; ++id) {
    json::Object rec;
    rec["id"] = json::Value(id);
    rec["name"] = json::Value(words(3));
    rec["text"] = json::Value(words(12));
    rec["score"] = json::Value(static_cast<double>(next() % 1000000) / 997.0);
    rec["delta"] = json::Value(-static_cast<std::int64_t>(next() % 100000));
    rec["active"] = json::Value((next() & 1) != 0);
    rec["parent"] = id ? json::Value(id - 1) : json::Value(nullptr);
    json::Array tags;
    for (int i = 0; i < 4; ++i) tags.emplace_back(words(1));
    rec["tags"] = json::Value(std::move(tags));
    json::Object meta;
    meta["created"] = json::Value(1700000000 + next() % 100000000);
    meta["ratio"] = json::Value(static_cast<double>(next() % 1000) / 1000.0);
    meta["path"] = json::Value("/srv/data/" + std::to_string(next() % 10000) + "/file.json");
    rec["meta"] = json::Value(std::move(meta));
    json::Value v(std::move(rec));
    approx += json::write(v).size() + 1;
    records.push_back(std::move(v));
  }
  return json::Value(std::move(records));
}

constexpr const char* kPeerRead = R"(import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
size = len(text.encode())
best = 1e300
for _ in range(5):
    t0 = time.perf_counter(); json.loads(text); best = min(best, time.perf_counter() - t0)
print(size / 1e6 / best)
)";

constexpr const char* kPeerWrite = R"(import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
value = json.loads(text)
size = len(text.encode())
best = 1e300
for _ in range(5):
    t0 = time.perf_counter(); json.dumps(value, ensure_ascii=False, separators=(",", ":")); best = min(best, time.perf_counter() - t0)
print(size / 1e6 / best)
)";

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::scratch_dir(argc, argv) + "/document.json";
  const std::string text = json::write(make_document(10'000'000));
  std::ofstream(path, std::ios::binary) << text;

  json::Value parsed;
  const double read_s = bench::best_seconds(5, [&] { parsed = *json::parse(text); });
  std::string out;
  const double write_s = bench::best_seconds(5, [&] { out = json::write(parsed); });
  if (out != text) {
    std::fprintf(stderr, "json bench: written text differs from the input\n");
    return 1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;

  bench::Report read;
  read.name = "json: read 10 MB document";
  read.unit = "MB/s";
  read.ours = mb / read_s;
  read.peer_name = "python json.loads";
  read.peer_python = kPeerRead;
  read.peer_args = {path};
  bench::print(read);

  bench::Report write = read;
  write.name = "json: write 10 MB document";
  write.ours = mb / write_s;
  write.peer_name = "python json.dumps";
  write.peer_python = kPeerWrite;
  bench::print(write);
  return 0;
}

// Reading and writing JSON against Python's json module: a 10 MB document of small records and
// a transcript of 10,000 chat messages with long contents.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A deterministic transcript: `messages` chat messages whose contents are long texts (prose,
// code with quotes, backslashes and newlines, some non-ASCII), with a role, a name now and then
// and a tool call on some assistant messages.
json::Value make_transcript(std::size_t messages) {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* kPieces[] = {
      "The function returns early when the buffer is empty, ",
      "so the caller never sees a partial line. ",
      "Here is the change:\n\n```cpp\nif (n == 0) return {};\nauto s = std::string(p, n);\n```\n",
      "It reads \"config.toml\" from C:\\Users\\dev\\project and falls back to defaults. ",
      "Tests pass: 42 passed, 0 failed.\n",
      "Déjà vu — the naïve approach costs O(n²) time; ",
      "see 日本語のドキュメント for details. ",
      "\tindented line\twith tabs\n",
      "{\"path\": \"src/main.rs\", \"line\": 17}\n",
      "Let me check the remaining call sites before editing anything else. ",
  };
  static const char* kRoles[] = {"user", "assistant", "assistant", "tool"};
  json::Array out;
  for (std::size_t i = 0; i < messages; ++i) {
    json::Object m;
    m["role"] = json::Value(kRoles[next() % std::size(kRoles)]);
    std::string content;
    const std::size_t pieces = 10 + next() % 60;
    for (std::size_t k = 0; k < pieces; ++k) content += kPieces[next() % std::size(kPieces)];
    m["content"] = json::Value(std::move(content));
    if (next() % 4 == 0) m["name"] = json::Value("worker-" + std::to_string(next() % 8));
    if (next() % 5 == 0) {
      json::Object call;
      call["id"] = json::Value("call_" + std::to_string(next()));
      call["type"] = json::Value("function");
      json::Object fn;
      fn["name"] = json::Value("read_file");
      fn["arguments"] = json::Value("{\"path\":\"src/lib" + std::to_string(next() % 100) + ".rs\"}");
      call["function"] = json::Value(std::move(fn));
      m["tool_calls"] = json::Value(json::Array{json::Value(std::move(call))});
    }
    out.emplace_back(std::move(m));
  }
  json::Object doc;
  doc["model"] = json::Value("local/coder-7b");
  doc["messages"] = json::Value(std::move(out));
  return json::Value(std::move(doc));
}

// The peer: one Python process per round times three reads (or writes) of the document and
// prints the best figure in MB/s. Both sides count processor time (see bench_support.hpp).
constexpr const char* kPeer = R"(import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
size = len(text.encode())
write = sys.argv[2] == "write"
value = json.loads(text) if write else None
best = 1e300
for _ in range(3):
    t0 = time.process_time()
    if write:
        json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    else:
        json.loads(text)
    best = min(best, time.process_time() - t0)
print(size / 1e6 / best)
)";

// Runs the peer program on `path` for `what` ("read" or "write"); its figure, or -1.
double peer_figure(const std::string& program, const std::string& path, const char* what) {
  const std::string command = "python3 '" + program + "' '" + path + "' " + what;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return -1;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  if (::pclose(f) != 0 || !got) return -1;
  return std::strtod(line, nullptr);
}

// Reads and writes `text` (written to `path` for the peer) and prints both reports. Our runs
// and the peer's alternate in rounds, so that both meet the same load on a shared machine;
// each side's best figure counts.
bool measure(const std::string& what, const std::string& text, const std::string& path, const std::string& program) {
  std::ofstream(path, std::ios::binary) << text;
  const double mb = static_cast<double>(text.size()) / 1e6;
  json::Value parsed = *json::parse(text);
  std::string out;
  double ours_read = 0, ours_write = 0, peer_read = 0, peer_write = 0;
  for (int round = 0; round < 5; ++round) {
    ours_read = std::max(ours_read, mb / bench::best_cpu_seconds(3, [&] { parsed = *json::parse(text); }));
    peer_read = std::max(peer_read, peer_figure(program, path, "read"));
    ours_write = std::max(ours_write, mb / bench::best_cpu_seconds(3, [&] { out = json::write(parsed); }));
    peer_write = std::max(peer_write, peer_figure(program, path, "write"));
  }
  if (out != text || peer_read <= 0 || peer_write <= 0) {
    std::fprintf(stderr, "json bench: %s\n", out != text ? "written text differs from the input" : "the peer failed");
    return false;
  }

  bench::Report read;
  read.name = "json: read " + what;
  read.unit = "MB/s";
  read.ours = ours_read;
  read.peer_name = "python json.loads";
  read.peer = peer_read;
  bench::print(read);

  bench::Report write = read;
  write.name = "json: write " + what;
  write.ours = ours_write;
  write.peer_name = "python json.dumps";
  write.peer = peer_write;
  bench::print(write);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = bench::scratch_dir(argc, argv);
  const std::string program = dir + "/json_peer.py";
  std::ofstream(program) << kPeer;
  if (!measure("10 MB document", json::write(make_document(10'000'000)), dir + "/document.json", program)) return 1;
  const std::string transcript = json::write(make_transcript(10'000));
  if (!measure("transcript, 10,000 messages", transcript, dir + "/transcript.json", program)) return 1;
  return 0;
}

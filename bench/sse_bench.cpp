// Decoding a chat-completions event stream: 10 MB in 100,000 frames against Python splitting the
// lines and calling json.loads per frame, and the time of one long data line (1 MB against
// 100 KB: equal speeds mean linear time).
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.hpp"
#include "dorv-core/src/agentic/openai_sse_response/decode_response.hpp"

namespace {

using dorv_core::agentic::openai_sse_response::decode_response;
using dorv_core::agentic::openai_sse_response::UsageCounts;

// Each frame is one data line of a chat-completion chunk followed by a blank line; only the last
// frame carries finish_reason stop, and a [DONE] line ends the stream.
std::string make_stream(std::size_t frames) {
  std::string body;
  // Reserves about 104 bytes per frame, 10.4 MB for 100,000 frames, to limit reallocation while
  // appending.
  body.reserve(frames * 104);
  for (std::size_t i = 0; i < frames; ++i) {
    body += R"(data: {"id":"chatcmpl-7f3a","model":"qwen-coder","choices":[{"index":0,"delta":{"content":"tok)";
    // Numbering from 100000 keeps each token six digits wide for up to 900,000 frames, so frames
    // stay one length.
    body += std::to_string(100000 + i);
    body += i + 1 == frames ? R"( "},"finish_reason":"stop"}]})" : R"( "},"finish_reason":null}]})";
    body += "\n\n";
  }
  body += "data: [DONE]\n\n";
  return body;
}

// One data frame whose content is `n` bytes long.
std::string make_long_line(std::size_t n) {
  // The content is n x's, so the line grows with n while its structure stays fixed.
  return R"(data: {"choices":[{"delta":{"content":")" + std::string(n, 'x') +
         R"("},"finish_reason":"stop"}]})" + "\n\ndata: [DONE]\n";
}

double decode_mb_per_s(const std::string& body, int runs) {
  const double s = bench::best_seconds(runs, [&] {
    UsageCounts usage;
    auto r = decode_response(body, usage);
    // A decode error ends the program at once, so no rate is reported for a stream that failed to
    // decode.
    if (!r) {
      std::fprintf(stderr, "sse bench: %s\n", r.error().text().c_str());
      std::exit(1);
    }
  });
  return static_cast<double>(body.size()) / 1e6 / s;
}

// The peer splits on newlines, strips the data: prefix, skips [DONE] and parses each other
// payload, printing its best MB/s of five passes.
constexpr const char* kPeer = R"(import json, sys, time
data = open(sys.argv[1], "rb").read()
best = 1e300
for _ in range(5):
    t0 = time.perf_counter()
    frames = []
    for line in data.decode("utf-8").split("\n"):
        if line.startswith("data:"):
            payload = line[5:].strip()
            if payload != "[DONE]":
                frames.append(json.loads(payload))
    best = min(best, time.perf_counter() - t0)
print(len(data) / 1e6 / best)
)";

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::scratch_dir(argc, argv) + "/stream.txt";
  const std::string body = make_stream(100'000);
  std::ofstream(path, std::ios::binary) << body;

  bench::Report stream;
  stream.name = "sse: decode 10 MB stream of 100,000 frames";
  stream.unit = "MB/s";
  stream.ours = decode_mb_per_s(body, 5);
  stream.peer_name = "python split + json.loads per frame";
  stream.peer_python = kPeer;
  stream.peer_args = {path};
  bench::print(stream);

  // The 100 KB rate, best of 20 runs, is printed by a one-line Python program so it appears as the
  // peer of the 1 MB rate.
  const double small = decode_mb_per_s(make_long_line(100'000), 20);
  bench::Report line;
  line.name = "sse: one 1 MB data line";
  line.unit = "MB/s";
  line.ours = decode_mb_per_s(make_long_line(1'000'000), 5);
  line.peer_name = "ours on a 100 KB line (linear time: ratio near 1)";
  line.peer_python = "print(" + std::to_string(small) + ")";
  bench::print(line);
  return 0;
}

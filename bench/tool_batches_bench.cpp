// Restore of journals made of three-call tool batches (each call started, returned and
// delivered, under an "openai" request and reply per batch) against b3sum hashing the same node
// files on one thread: about 10,000 nodes, and a journal ten times longer.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent-harness/src/session/exchanges.hpp"
#include "agent-harness/src/session/requests.hpp"
#include "agent-harness/src/session/session.hpp"
#include "bench/bench_support.hpp"
#include "bench/journal_restore.hpp"
#include "platform/json/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace ks = agent_harness::session;
using ks::Session;

// Unwraps an expected-like result: on failure it prints the error's display text to stderr and
// ends the process with status 1, so each benchmark step either succeeds or stops the run. It
// returns nothing for a void value type and the moved-out value otherwise.
template <class R>
auto must(R r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().display().c_str());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

// Dereferences the parse result without a check; it is only called on the fixed JSON literals
// built in this file.
json::Value parse(const std::string& text) { return *json::parse(text); }

// One turn: request, reply, a batch of three calls, each started, returned and delivered.
void turn(Session& s, int k) {
  const std::string user = fmt::format(R"({{"role":"user","content":"turn {}"}})", k);
  // The request is recorded under the "openai" provider with one user message; the returned
  // request is what record_reply ties the reply to.
  auto recorded = must(ks::record_rendered_request(s, parse(R"({"model":"m"})"), "openai",
                                                   std::vector<json::Value>{parse(user)}));
  const std::string raw = fmt::format("reply {}", k);
  auto reply = must(ks::record_reply(s, recorded.request, content_codec::as_bytes(raw)));
  std::vector<json::Value> calls, provider;
  for (int i = 0; i < 3; ++i) {
    // The call form carries its arguments as a JSON object, while the provider form pushed next
    // carries them as a JSON-encoded string; both use the ids c0, c1 and c2.
    calls.push_back(parse(fmt::format(R"({{"function":{{"arguments":{{"n":{}}},"name":"read"}},"id":"c{}"}})", i, i)));
    provider.push_back(parse(fmt::format(
        R"({{"id":"c{}","type":"function","function":{{"name":"read","arguments":"{{\"n\":{}}}"}}}})", i, i)));
  }
  json::Object assistant{{"role", "assistant"}, {"tool_calls", json::Value(std::move(provider))}};
  std::vector<json::Value> messages{parse(user), json::Value(std::move(assistant))};
  // One invocation comes back per call, in call order, which is why the loop below indexes them as
  // invocations[i].
  auto invocations = must(ks::begin_tool_batch(s, reply, calls, messages));
  for (int i = 0; i < 3; ++i) {
    const std::string out = fmt::format("output {} of turn {}", i, k);
    // Each invocation goes through start, return and delivery in that order.
    must(ks::start_tool_call(s, invocations[i]));
    must(ks::record_tool_return(s, invocations[i], content_codec::as_bytes(out), ks::ToolReturn{}));
    json::Object delivery{{"content", out}, {"role", "tool"}, {"tool_call_id", fmt::format("c{}", i)}};
    must(ks::record_tool_delivery(s, invocations[i], json::Value(std::move(delivery))));
  }
}

}  // namespace

int main(int, char**) {
  const fs::path shm = fs::path("/dev/shm") / fmt::format("dorv-tool-restore-{}", ::getpid());
  double first = 0;
  // Two journal sizes: 10000 nodes, then 99900, about ten times longer.
  for (std::uint64_t nodes : {10000u, 99900u}) {
    fs::remove_all(shm);
    fs::create_directories(shm);
    auto config = ks::default_config();
    Session s = must(Session::create(must(agent_harness::store::FrameStore::open(shm.string(), config.max_record_bytes)),
                                     config));
    // Turns are added only while 16 more nodes still fit under the target, so the journal's real
    // size is the count read afterwards, not `nodes`.
    for (int k = 0; s.node_count + 16 <= nodes; ++k) turn(s, k);
    const auto head = s.head;
    const std::uint64_t count = s.node_count;
    { Session dropped = std::move(s); }
    auto times = bench::time_restore(shm.string(), head);
    if (!times) return 1;
    const double secs = times->restore_seconds;
    bench::Report r;
    r.name = fmt::format("tool batches: restore of {} nodes", count);
    r.unit = "s";
    r.ours = secs;
    r.higher_is_better = false;
    r.peer_name = "b3sum --num-threads 1 over the same node files";
    r.peer = times->hash_seconds;
    bench::print(r);
    // The first pass's restore time is kept as the base, and the second pass prints its ratio to
    // it; for example, 0.2 s then 2.1 s prints 10.5x.
    if (first == 0)
      first = secs;
    else
      std::fprintf(stderr, "tool batches: the ten times longer journal restores in %.1fx the time\n", secs / first);
    // With DORV_BENCH_QUICK set, only the 10000-node journal is measured.
    if (std::getenv("DORV_BENCH_QUICK")) break;
  }
  fs::remove_all(shm);
  return 0;
}

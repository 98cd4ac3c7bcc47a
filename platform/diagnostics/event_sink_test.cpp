/*
 * Checks that each event kind has its own sink slot, which starts empty. Installing a sink returns
 * the one it replaces, and emits from many threads all reach the installed sink.
 */
#include "platform/diagnostics/event_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Alpha {
  std::string text;
};
struct Beta {
  int n = 0;
};

std::vector<std::string> g_alphas;
std::vector<int> g_betas;
void collect_alpha(const Alpha& a) { g_alphas.push_back(a.text); }
void collect_alpha_upper(const Alpha& a) { g_alphas.push_back("+" + a.text); }
void collect_beta(const Beta& b) { g_betas.push_back(b.n); }

// Expects no Alpha or Beta sink to be installed at the start; each test removes what it installed.
TEST(EventSink, GoesNowhereUntilInstalledAndEachKindHasItsOwn) {
  g_alphas.clear();
  g_betas.clear();
  // No sink is installed yet, so this event is dropped; the final check shows that "dropped" never
  // arrived.
  diagnostics::emit(Alpha{"dropped"});
  EXPECT_EQ(diagnostics::install_sink<Alpha>(&collect_alpha), nullptr);
  diagnostics::emit(Alpha{"a"});
  diagnostics::emit(Beta{1});  // no sink of this kind
  EXPECT_EQ(diagnostics::install_sink<Beta>(&collect_beta), nullptr);
  diagnostics::emit(Beta{2});
  // Replacing a sink returns the old one, and later Alpha events go only to the new sink.
  EXPECT_EQ(diagnostics::install_sink<Alpha>(&collect_alpha_upper), &collect_alpha);
  diagnostics::emit(Alpha{"b"});
  EXPECT_EQ(diagnostics::install_sink<Alpha>(nullptr), &collect_alpha_upper);
  EXPECT_EQ(diagnostics::install_sink<Beta>(nullptr), &collect_beta);
  diagnostics::emit(Alpha{"gone"});
  diagnostics::emit(Beta{3});
  EXPECT_EQ(g_alphas, (std::vector<std::string>{"a", "+b"}));
  EXPECT_EQ(g_betas, (std::vector<int>{2}));
}

// Atomic because the four threads call count_beta at the same time.
std::atomic<int> g_counted{0};
void count_beta(const Beta& b) { g_counted += b.n; }

TEST(EventSink, EmittersOnManyThreadsAllReachTheSink) {
  g_counted = 0;
  diagnostics::install_sink<Beta>(&count_beta);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) diagnostics::emit(Beta{1});
    });
  for (auto& t : threads) t.join();
  diagnostics::install_sink<Beta>(nullptr);
  // Four threads times 1000 emits times n = 1 gives 4000.
  EXPECT_EQ(g_counted.load(), 4000);
}

}  // namespace

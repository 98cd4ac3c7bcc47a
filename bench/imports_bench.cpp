// Import extraction on one long line: 1 MB against 100 KB (equal speeds mean linear time), and a
// whole source file of ordinary lines.
#include <string>

#include "bench/bench_support.hpp"
#include "dorv-core/src/symbols/imports.hpp"

namespace {

using dorv_core::symbols::extract_imports;
using dorv_core::symbols::ImportLanguage;

// A line the patterns cannot settle early: a long module, then a long run of blanks.
std::string long_line(std::size_t n, ImportLanguage lang) {
  // Half of n goes to the module name and half to blanks before the last name, so n = 100,000
  // gives about 100,000 bytes plus the keywords.
  if (lang == ImportLanguage::Python)
    return "from " + std::string(n / 2, 'm') + " import " + std::string(n / 2, ' ') + "x";
  return "use " + std::string(n / 2, 'm') + "::" + std::string(n / 2, ' ') + "x;";
}

double mb_per_s(const std::string& text, ImportLanguage lang, int runs) {
  // The result of extract_imports is discarded; only the elapsed time counts.
  const double s = bench::best_seconds(runs, [&] { extract_imports(text, lang); });
  return static_cast<double>(text.size()) / 1e6 / s;
}

}  // namespace

int main(int, char**) {
  // Each language gets one report: its 100 KB rate is measured first and handed to the peer as a
  // printed constant, so the ratio compares the 1 MB speed with the 100 KB speed.
  for (auto [lang, label] : {std::pair{ImportLanguage::Python, "python"}, std::pair{ImportLanguage::Rust, "rust"}}) {
    const double small = mb_per_s(long_line(100'000, lang), lang, 10);
    bench::Report r;
    r.name = std::string("imports: one 1 MB ") + label + " line";
    r.unit = "MB/s";
    r.ours = mb_per_s(long_line(1'000'000, lang), lang, 3);
    r.peer_name = "ours on a 100 KB line (linear time: ratio near 1)";
    r.peer_python = "print(" + std::to_string(small) + ")";
    bench::print(r);
  }
  std::string source;
  // Each copy of the five-line block is about 113 bytes, so 20,000 copies give about 2.26 MB.
  for (int i = 0; i < 20000; ++i) {
    source += "import os, sys\nfrom collections.abc import Mapping, Sequence as Seq\n";
    source += "def f(x):\n    return x + 1  # not an import\n\n";
  }
  bench::Report file;
  file.name = "imports: 2 MB python source";
  file.unit = "MB/s";
  file.ours = mb_per_s(source, ImportLanguage::Python, 3);
  file.peer_name = "python re with the same patterns, line by line";
  // The peer times three passes over its text with perf_counter and prints its best MB/s, as ours
  // takes the best of three runs.
  file.peer_python = R"(import re, sys, time
src = sys.argv[1] * 20000
frm = re.compile(r"^\s*from\s+([\w.-]+)\s+import\s+(.+?)\s*$")
imp = re.compile(r"^\s*import\s+(.+?)\s*$")
best = 1e300
for _ in range(3):
    t0 = time.perf_counter(); out = []
    for n, line in enumerate(src.split("\n"), 1):
        m = frm.search(line)
        if m:
            out.extend((m.group(1), w.split()[0] if w.split() else None, n) for w in m.group(2).split(","))
            continue
        m = imp.search(line)
        if m:
            out.extend((p.split()[0], None, n) for p in m.group(1).split(",") if p.split())
    best = min(best, time.perf_counter() - t0)
print(len(src.encode()) / 1e6 / best)
)";
  // The peer gets the same block as its only argument and repeats it 20,000 times itself, so both
  // sides scan the same text.
  file.peer_args = {"import os, sys\nfrom collections.abc import Mapping, Sequence as Seq\ndef f(x):\n    return x + 1  # not an import\n\n"};
  bench::print(file);
  return 0;
}

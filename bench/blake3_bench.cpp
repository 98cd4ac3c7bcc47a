// BLAKE3 hashing of a 256 MiB file (memory-mapped, single thread) against b3sum --num-threads 1.
// Our runs and the peer's alternate, so that both meet the same load on a shared machine, and
// both count processor time (ours: the process's; the peer's: the child's, start-up included).
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/blake3/blake3.hpp"

int main(int argc, char** argv) {
  const std::size_t size = std::size_t{256} << 20;
  const std::string path = bench::scratch_dir(argc, argv) + "/blake3-input.bin";
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (std::size_t done = 0; done < size; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  // Like b3sum, map the file and hash it; the mapping is made anew for every run, and its pages
  // are mapped as the hashing first reads them, as b3sum's are. (MAP_POPULATE costs more: it
  // visits the mapping one 4 KiB page at a time, while a read fault maps many pages at once;
  // about 270 faults map this file on Linux 6.18, whose page cache holds it in large folios.)
  volatile std::uint8_t sink = 0;
  auto ours = [&] {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    auto digest = blake3::blake3_256(std::string_view(static_cast<const char*>(p), size));
    sink = sink ^ digest[0];
    ::munmap(p, size);
    return true;
  };
  std::vector<std::string> peer_args = {"b3sum", "--num-threads", "1", "--no-names", path};
  auto peer = [&](double& seconds) {
    std::vector<char*> argv;
    for (auto& a : peer_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "b3sum", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return true;
  };
  double best_ours = 1e300, best_peer = 1e300;
  for (int i = 0; i < 7; ++i) {
    const double t0 = bench::process_seconds();
    if (!ours()) {
      std::fprintf(stderr, "blake3 bench: hashing failed\n");
      return 1;
    }
    best_ours = std::min(best_ours, bench::process_seconds() - t0);
    double peer_s = 0;
    if (!peer(peer_s)) {
      std::fprintf(stderr, "blake3 bench: b3sum failed\n");
      return 1;
    }
    best_peer = std::min(best_peer, peer_s);
  }
  ::close(fd);
  bench::Report r;
  r.name = "blake3: hash 256 MiB file, one thread";
  r.unit = "MB/s";
  r.ours = static_cast<double>(size) / 1e6 / best_ours;
  r.peer_name = "b3sum --num-threads 1";
  r.peer = static_cast<double>(size) / 1e6 / best_peer;
  bench::print(r);
  return 0;
}

// BLAKE3 hashing of a 256 MiB file (memory-mapped, single thread) against b3sum --num-threads 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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
  // Like b3sum, map the file and hash it; the mapping is made anew for every run.
  volatile std::uint8_t sink = 0;
  const double seconds = bench::best_seconds(5, [&] {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    auto digest = blake3::blake3_256(std::string_view(static_cast<const char*>(p), size));
    sink = sink ^ digest[0];
    ::munmap(p, size);
  });
  ::close(fd);
  bench::Report r;
  r.name = "blake3: hash 256 MiB file, one thread";
  r.unit = "MB/s";
  r.ours = static_cast<double>(size) / 1e6 / seconds;
  r.peer_name = "b3sum --num-threads 1";
  r.peer_argv = {"b3sum", "--num-threads", "1", "--no-names", path};
  r.work = static_cast<double>(size);
  bench::print(r);
  return 0;
}

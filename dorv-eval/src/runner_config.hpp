// The settings of an evaluation run that drives a worker program over the cases. The harness
// only holds them; the Python host's runner decides what each one does. Nothing is validated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorv_eval {

struct RunnerConfig {
  std::string worker_bin;  // a path, in the file-system encoding
  std::optional<std::string> mock_endpoint;
  std::optional<std::string> model_override;
  // The run's time limit as whole seconds and a nanosecond part (any count of milliseconds
  // below 2^64 fits).
  std::uint64_t timeout_secs = 60;
  std::uint32_t timeout_nanos = 0;
  bool coder_mode = false;

  void set_timeout_ms(std::uint64_t ms) {
    timeout_secs = ms / 1000;
    timeout_nanos = static_cast<std::uint32_t>(ms % 1000 * 1'000'000);
  }
  // Whole milliseconds of the time limit.
  std::uint64_t timeout_ms() const { return timeout_secs * 1000 + timeout_nanos / 1'000'000; }
};

}  // namespace dorv_eval

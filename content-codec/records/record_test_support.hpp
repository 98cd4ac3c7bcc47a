// Sample records shared by the record tests: Window, two counts, written as a map and read from
// a map or, in JSON, from a two-element array.
#pragma once

#include <cstdint>
#include <type_traits>

#include "content-codec/records/record_table.hpp"

namespace content_codec::records::testing {

struct Window {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Window&) const = default;
};
constexpr auto codec_record(std::type_identity<Window>) {
  using namespace content_codec::records::declare;
  return record<Window>(field("start", &Window::start), field("end", &Window::end)).named("Window");
}

}  // namespace content_codec::records::testing

// libFuzzer entry for the CSV reader. The input's first byte chooses how the text arrives: in
// pieces of 1 to 16 bytes into a buffer that starts at 1 to 16 bytes.
// Checks: no crash; the records or the error are the same as when the whole text is read at once;
// an error names a record; every field is valid UTF-8 and every record has the header's width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv.hpp"
#include "platform/text/utf8.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + (data[0] & 15), block = 1 + (data[0] >> 4);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto whole = csv::read(text);
  std::size_t at = 0;
  csv::StreamReader reader(
      [&](char* buffer, std::size_t capacity) -> std::expected<std::size_t, csv::Error> {
        std::size_t n = std::min({piece, capacity, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      block);
  std::size_t record = 0;
  while (true) {
    auto more = reader.next();
    if (!more) {
      // Records before the offending one are given out; then the same error as the whole read.
      require(!whole && whole.error().message == more.error().message);
      require(more.error().message.starts_with("CSV error: record ") ||
              more.error().message.starts_with("CSV parse error: record "));
      return 0;
    }
    if (!*more) break;
    require(reader.size() == reader.width());
    for (std::size_t f = 0; f < reader.size(); ++f) {
      require(text::is_utf8(reader.field(f)));
      if (whole) require(record < whole->size() && reader.field(f) == whole->field(record, f));
    }
    ++record;
  }
  require(whole && record == whole->size());
  return 0;
}

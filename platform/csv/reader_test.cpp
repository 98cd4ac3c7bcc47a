/*
 * Checks that each input gives the same records, or the same error text, whether csv::read takes
 * it whole or a StreamReader takes it in small pieces into a tiny starting buffer. outcome runs
 * sixteen such piece and block pairs for each case. The table cases cover line endings, blank
 * lines, quoting, the byte-order mark, UTF-8 faults and error positions. Further tests check that
 * a failing source ends the read and that random inputs keep the records rectangular and no larger
 * than the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/csv/csv.hpp"

namespace {

// The records joined as "a|b;c|d;" or the error text.
std::string whole_outcome(std::string input) {
  auto r = csv::read(std::move(input));
  if (!r) return r.error().message;
  std::string out;
  for (std::size_t i = 0; i < r->size(); ++i) {
    for (std::size_t f = 0; f < r->width(); ++f) {
      // '|' joins fields and ';' ends each record, so "" is no record and ";;" is two records of
      // one empty field each.
      if (f > 0) out += '|';
      out += r->field(i, f);
    }
    out += ';';
  }
  return out;
}

// The same, read by a stream reader whose source gives `piece` bytes per call into a buffer that
// starts at `block` bytes.
std::string streamed_outcome(const std::string& input, std::size_t piece, std::size_t block) {
  std::size_t at = 0;
  csv::StreamReader reader([&](char* buffer, std::size_t capacity) -> std::expected<std::size_t, csv::Error> {
    // The smallest of piece, capacity and what is left; 0 once the input is used up tells the
    // reader the input has ended.
    std::size_t n = std::min({piece, capacity, input.size() - at});
    std::memcpy(buffer, input.data() + at, n);
    at += n;
    return n;
  }, block);
  std::string out;
  while (true) {
    auto more = reader.next();
    if (!more) return more.error().message;
    if (!*more) return out;
    for (std::size_t f = 0; f < reader.size(); ++f) {
      if (f > 0) out += '|';
      out += reader.field(f);
    }
    out += ';';
  }
}

// The outcome of a whole read, checked to be the same however the input arrives in pieces.
std::string outcome(std::string input) {
  std::string whole = whole_outcome(input);
  // A block of 1 makes refill double the buffer many times, and a piece of 1 splits every CR LF
  // pair, doubled quote and byte-order mark across reads.
  for (std::size_t piece : {1, 2, 3, 7})
    for (std::size_t block : {1, 2, 5, 64}) EXPECT_EQ(streamed_outcome(input, piece, block), whole) << input;
  return whole;
}

TEST(CsvReader, Records) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"a", "a;"},
      {"a,b\n1,2", "a|b;1|2;"},
      {"a,b\r\n1,2\r\n", "a|b;1|2;"},
      {"a,b\r1,2\r", "a|b;1|2;"},
      {"a,b\n\n\r\n1,2\n\n", "a|b;1|2;"},
      {"a,b,\n1,,\n", "a|b|;1||;"},
      {"\"x,y\",\"\"\"q\"\"\"\n", "x,y|\"q\";"},
      {"\"multi\r\nline\",\"a\rb\"\n", "multi\r\nline|a\rb;"},
      {"a\"b,c\n", "a\"b|c;"},
      {"\"ab\"cd,e\n", "abcd|e;"},
      {"\"open,to end\n", "open,to end\n;"},
      {"\xEF\xBB\xBF" "a,b\n1,2\n", "a|b;1|2;"},
      {"\xEF\xBB" "a\n", "CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8 sequence of 2 bytes from index 0"},
      {" a , b \n", " a | b ;"},
      {"\"\"\n\"\"\n", ";;"},
      {"a\n\"\"\n", "a;;"},
      {"\xC3\xA9,\xE2\x82\xAC\n", "\xC3\xA9|\xE2\x82\xAC;"},
  };
  // "\"\"\n\"\"\n" gives ";;" because an empty quoted field is still one field.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.in), c.want) << c.in;
}

TEST(CsvReader, ErrorPositions) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a,b\n1\n", "CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record has 2 fields"},
      {"a\r\n\"x\r\ny\"\r\n\n1,2\n",
       "CSV error: record 2 (line: 5, byte: 12): found record with 2 fields, but the previous record has 1 fields"},
      {"a\r\"x\ry\"\r1,2\r", "CSV error: record 2 (line: 4, byte: 8): found record with 2 fields, but the previous record has 1 fields"},
      {"\xEF\xBB\xBF" "a\nb,c\n", "CSV error: record 1 (line: 2, byte: 5): found record with 2 fields, but the previous record has 1 fields"},
      {"a,b\n1,\"\xED\xA0\x80\"\n", "CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8 sequence of 1 bytes from index 0"},
      {"a,b\nok,x\xF0\x9F\x98\n", "CSV parse error: record 1 (line 2, field: 1, byte: 4): incomplete utf-8 byte sequence from index 1"},
      // A character split across two fields is invalid in both, even though the joined bytes are not.
      {"\xC3,\xA9\n", "CSV parse error: record 0 (line 1, field: 0, byte: 0): incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.in), c.want) << c.in;
}

}  // namespace

namespace {

// Random inputs over the bytes that matter: every read either fails with one of the two texts or
// gives rectangular records whose fields lie inside the kept bytes.
TEST(CsvReader, SourceFailureEndsTheRead) {
  // The source fails on its first call, so next returns that error before any record.
  csv::StreamReader reader([](char*, std::size_t) -> std::expected<std::size_t, csv::Error> {
    return std::unexpected(csv::Error{"Input/output error (os error 5)"});
  });
  auto r = reader.next();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Input/output error (os error 5)");
}

TEST(CsvReader, RandomInputsNeverBreakTheInvariants) {
  const char alphabet[] = {',', '"', '\r', '\n', 'a', ' ', '\0', '\xC3', '\xA9', '\xEF', '\xBB', '\xBF', '\xFF'};
  // A fixed, nonzero seed makes the xorshift sequence the same on every run; a zero state would
  // stay zero.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 20000; ++round) {
    // Inputs of 0 to 39 bytes drawn from the alphabet above.
    std::string input(next() % 40, ' ');
    for (char& c : input) c = alphabet[next() % sizeof alphabet];
    auto r = csv::read(input);
    // Each round also picks a random piece of 1 to 5 bytes and a starting block of 1 to 9 bytes.
    EXPECT_EQ(streamed_outcome(input, 1 + next() % 5, 1 + next() % 9), whole_outcome(input)) << input;
    if (!r) {
      const std::string& m = r.error().message;
      EXPECT_TRUE(m.starts_with("CSV error: record ") || m.starts_with("CSV parse error: record ")) << m;
      continue;
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < r->size(); ++i)
      for (std::size_t f = 0; f < r->width(); ++f) total += r->field(i, f).size();
    // Fields only drop quotes, delimiters and line breaks, so their total never exceeds the input.
    EXPECT_LE(total, input.size());
    // An input that is empty or holds only blank lines has no header, so its width stays 0.
    if (r->size() == 0) EXPECT_EQ(r->width(), 0u);
  }
}

}  // namespace

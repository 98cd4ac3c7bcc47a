// platform/csv — the strict CSV reader.
//
// Settings, fixed: delimiter ","; quote character "\""; a doubled quote inside a quoted field is
// one quote; no escape and no comment character; LF, CR or CRLF ends a record; quoted fields may
// hold delimiters and line breaks; a UTF-8 byte-order mark at the very start is skipped; fields
// are never trimmed.
// Strict: every record has exactly as many fields as the first one (the header), and every record
// is valid UTF-8; the first offence ends the read with its fixed text.
// Loose where CSV itself is loose (as Python's csv module reads it): a quote inside an unquoted
// field is an ordinary character, characters after a closing quote join the field, and a quoted
// field still open at the end of the input ends there. Blank lines between records are passed over.
//
// Records are read one at a time from a byte source (a file read block by block, or a text), so
// memory holds one block and the record being read, not the input. Fields are unquoted into the
// record's own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

struct Error {
  std::string message;
};

// Reads bytes into the buffer given and returns how many (0 at the end of the input), or an error.
using Source = std::function<std::expected<std::size_t, Error>(char* buffer, std::size_t capacity)>;

// The records of one input, in order.
// Errors (the first offence ends the read):
//  "CSV error: record {r} (line: {l}, byte: {b}): found record with {n} fields, but the previous
//   record has {m} fields"
//  "CSV parse error: record {r} (line {l}, field: {f}, byte: {b}): {utf-8 fault}"
// with the record index (the header is record 0), the line where the record starts (from 1), the
// byte offset of its start in the input and the field index from 0; a failing source ends the read
// with its error, and memory that cannot be had with the system's out-of-memory text.
class StreamReader {
 public:
  explicit StreamReader(Source source, std::size_t block = std::size_t{1} << 20);

  // Reads the next record: true when there is one, false at the end of the input.
  std::expected<bool, Error> next();

  // The current record.
  std::size_t size() const { return ends_.size(); }
  std::string_view field(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(record_).substr(begin, ends_[index] - begin);
  }
  // Fields per record (those of the first record); 0 before the first.
  std::size_t width() const { return width_; }
  // Records read so far, header included.
  std::uint64_t records() const { return records_; }

 private:
  enum class Step { Record, NeedMore, End };
  Step parse_one();
  std::expected<void, Error> refill();
  std::expected<void, Error> check_record(std::uint64_t line, std::uint64_t byte) const;

  Source source_;
  std::string buffer_;
  std::size_t pos_ = 0, end_ = 0;  // the unread bytes of buffer_
  std::uint64_t base_ = 0;         // input offset of buffer_[0]
  bool at_eof_ = false, started_ = false;
  std::uint64_t start_line_ = 0, start_byte_ = 0;  // of the current record
  std::uint64_t line_ = 1, records_ = 0;
  std::string record_;
  std::vector<std::size_t> ends_;  // end offset in record_ of each field
  std::size_t width_ = 0;
};

// Every record of one input, fields in record order.
class Records {
 public:
  std::size_t width() const { return width_; }  // fields per record; 0 when there is no record
  std::size_t size() const { return width_ == 0 ? 0 : ends_.size() / width_; }  // records, header included
  std::string_view field(std::size_t record, std::size_t index) const {
    std::size_t k = record * width_ + index;
    std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }

 private:
  friend std::expected<Records, Error> read(std::string text);
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::size_t width_ = 0;
};

// Reads a whole CSV text held in memory.
std::expected<Records, Error> read(std::string text);

}  // namespace csv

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
// The whole input is held in memory: fields are unquoted in place and stored back to back, so a
// read costs the input's size plus one 4-byte offset per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

// Every record of one input, fields in record order.
class Records {
 public:
  std::size_t width() const { return width_; }  // fields per record; 0 when there is no record
  std::size_t size() const { return width_ == 0 ? 0 : fields() / width_; }  // records, header included
  std::string_view field(std::size_t record, std::size_t index) const {
    std::size_t k = record * width_ + index;
    std::uint64_t begin = k == 0 ? 0 : end_of(k - 1);
    return std::string_view(bytes_).substr(begin, end_of(k) - begin);
  }

 private:
  friend class Parser;
  std::size_t fields() const { return wide_ ? ends64_.size() : ends32_.size(); }
  std::uint64_t end_of(std::size_t k) const { return wide_ ? ends64_[k] : ends32_[k]; }

  std::string bytes_;
  // End offset of each field in `bytes_`: 32-bit unless the input is 4 GiB or more.
  std::vector<std::uint32_t> ends32_;
  std::vector<std::uint64_t> ends64_;
  bool wide_ = false;
  std::size_t width_ = 0;
};

struct Error {
  std::string message;
};

// Reads a whole CSV text (taken over and rewritten in place).
// Errors:
//  "CSV error: record {r} (line: {l}, byte: {b}): found record with {n} fields, but the previous
//   record has {m} fields"
//  "CSV parse error: record {r} (line {l}, field: {f}, byte: {b}): {utf-8 fault}"
// with the record index (the header is record 0), the line where the record starts (from 1), the
// byte offset of its start in the input and the field index from 0.
std::expected<Records, Error> read(std::string text);

// Reads the file at `path`; a failure to open or read it is "{os text} (os error {n})".
std::expected<Records, Error> read_file(const std::string& path);

}  // namespace csv

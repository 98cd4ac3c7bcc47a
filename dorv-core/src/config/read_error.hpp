// The one error of configuration reading: a message, the path of keys from the root, and,
// from a document, the position of the innermost offending value. It renders either as
// the message with an "in `a.b`" line, or, with the document text attached, in the
// five-line positional form.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/schema/reader_texts.hpp"
#include "platform/toml/value.hpp"

namespace dorv_core::config {

class ReadError {
 public:
  ReadError() = default;
  explicit ReadError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  // Keys from the outermost table inward.
  std::vector<std::string> path() const { return {reversed_path_.rbegin(), reversed_path_.rend()}; }
  const std::optional<toml::Span>& position() const { return position_; }

  // Puts a key in front of the path, as the error leaves the table that held it.
  ReadError& prefix_key(std::string key) {
    reversed_path_.push_back(std::move(key));
    return *this;
  }
  // Sets the position unless the error already has one.
  ReadError& place(toml::Span span) {
    if (!position_) position_ = span;
    return *this;
  }
  // The whole document, attached by the loader that read it.
  ReadError& attach_document(std::shared_ptr<const std::string> text) {
    document_ = std::move(text);
    return *this;
  }

  std::string render() const;

 private:
  std::string message_;
  std::vector<std::string> reversed_path_;
  std::optional<toml::Span> position_;
  std::shared_ptr<const std::string> document_;
};

template <class T>
using Read = std::expected<T, ReadError>;
using Fail = std::unexpected<ReadError>;

// The message templates: the shared reader texts (platform/schema/reader_texts.hpp).
ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view key);
ReadError unknown_field(std::string_view key, const std::vector<std::string_view>& expected);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view word, const std::vector<std::string_view>& expected);

// `a`; `a` or `b`; one of `a`, `b`, `c`.
inline std::string expected_list(const std::vector<std::string_view>& names) { return schema::one_of(names); }

inline constexpr std::string_view kDateTimeKey = "$__toml_private_datetime";

}  // namespace dorv_core::config

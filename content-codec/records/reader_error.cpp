/*
 * Builds record-reading errors as Msg faults from the schema texts, and looks names up in a
 * record's field or variant list; match_key and match_variant differ only in the error they
 * return.
 */
#include "content-codec/records/reader_error.hpp"

#include "platform/schema/reader_texts.hpp"

namespace content_codec::records {

ReaderError unknown_field_error(std::string_view key, Names names) {
  return ReaderError::msg(schema::unknown_field(key, names));
}

ReaderError unknown_variant_error(std::string_view word, Names names) {
  return ReaderError::msg(schema::unknown_variant(word, names));
}

ReaderError missing_field(std::string_view name) { return ReaderError::msg(schema::missing_field(name)); }
ReaderError missing_field_2(std::string_view name) { return missing_field(name); }
ReaderError duplicate_field(std::string_view name) { return ReaderError::msg(schema::duplicate_field(name)); }

// Only the codec error's text is carried into the message.
ReaderError codec_error_to_reader_error(const content_codec::CodecError& e) { return ReaderError::msg(e.text()); }

std::optional<std::size_t> find_name(std::string_view name, Names names) {
  // A linear scan that returns the first equal name, so when a name appears twice the lower index
  // wins.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

ReadResult<std::size_t> match_key(std::string_view key, Names names) {
  if (auto i = find_name(key, names)) return *i;
  return std::unexpected(unknown_field_error(key, names));
}

ReadResult<std::size_t> match_variant(std::string_view word, Names names) {
  if (auto i = find_name(word, names)) return *i;
  return std::unexpected(unknown_variant_error(word, names));
}

}  // namespace content_codec::records

// Errors of typed record reading and writing, and the messages that name fields and variants.
//
// A reader error is the CBOR reading fault of the content layer (content-codec/fault.hpp),
// printed as its kind's name with its details; a typed read that fails reaches its caller inside
// CodecError Decode.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content-codec/codec_error.hpp"
#include "content-codec/fault.hpp"
#include "platform/schema/reader_texts.hpp"

namespace content_codec::records {

using ReaderError = content_codec::Fault;
using DecodeFault = content_codec::Fault;
using WriterError = content_codec::WriteFault;
template <class T>
using ReadResult = std::expected<T, ReaderError>;
using WriteResult = std::expected<void, WriterError>;

using schema::Names;

// Msg "unknown field `{}`, expected {}" with the names rendered as one choice
// (platform/schema/reader_texts.hpp).
ReaderError unknown_field_error(std::string_view key, Names names);
// Msg "unknown variant `{}`, expected {}" with the names rendered as one choice.
ReaderError unknown_variant_error(std::string_view word, Names names);
// Msg "missing field `{}`".
ReaderError missing_field(std::string_view name);
ReaderError missing_field_2(std::string_view name);
// Msg "duplicate field `{}`".
ReaderError duplicate_field(std::string_view name);
// Msg carrying the codec error's full text (an identifier that fails its profile check).
ReaderError codec_error_to_reader_error(const content_codec::CodecError& e);

// The index of `name` among `names` (byte comparison), if any.
std::optional<std::size_t> find_name(std::string_view name, Names names);
// The key matcher of every record: the index of `key` among `names` (byte comparison), or
// unknown_field_error.
ReadResult<std::size_t> match_key(std::string_view key, Names names);
// The variant matcher of every enumeration: the index of `word` among `names`, or
// unknown_variant_error.
ReadResult<std::size_t> match_variant(std::string_view word, Names names);

}  // namespace content_codec::records

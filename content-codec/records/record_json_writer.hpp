// The JSON form of described records (record_table.hpp), written from the same description as
// their canonical bytes.
//
// A record is an object of its fields in declaration order (an optional field without a value
// is null, or left out when declared `omit_when_absent`); a record described `.as_value()` is
// its one field's value. Identifiers are their text form, words their text, lists and sets
// arrays in their order, maps objects in key order, JSON values themselves. A variant without
// fields is its word; any other is a one-member object from its word to its fields (or value).
// Writing is compact: no whitespace, strings escaped by the JSON writer's one rule.
//
//   write_record_json(value, out)   appends the text
//   record_json_value(value)        the same as a JSON value (objects then keep their keys in
//                                   byte order)
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "content-codec/records/record_table.hpp"
#include "platform/json/json.hpp"

namespace content_codec::records {

template <class T>
void write_json_value(const T& value, const FieldOptions& options, std::string& out);
template <class T>
json::Value json_value_of(const T& value, const FieldOptions& options);

namespace detail {

template <class T>
std::string_view json_key_of(const T& key) {
  if constexpr (std::is_same_v<T, std::string>) {
    return key;
  } else {
    static_assert(DescribedWords<T>, "map keys are texts or enumeration words");
    return words_desc<T>.names[static_cast<std::size_t>(key)];
  }
}

template <class F>
constexpr bool omitted_when_absent(const F& field, const typename F::value_type& value) {
  if constexpr (is_optional<typename F::value_type>::value) {
    return !value.has_value() && field.options.absent == Absent::Omit;
  } else {
    return false;
  }
}

template <DescribedRecord R>
void write_json_fields(const R& record, std::string& out) {
  constexpr auto& desc = record_desc<R>;
  if constexpr (desc.value_form) {
    const auto& f = std::get<0>(desc.fields);
    write_json_value(record.*(f.member), f.options, out);
  } else {
    out.push_back('{');
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            const auto& value = record.*(field.member);
            if (omitted_when_absent(field, value)) return;
            if (!first) out.push_back(',');
            first = false;
            json::write_string(out, field.name);
            out.push_back(':');
            write_json_value(value, field.options, out);
          };
          (one(f), ...);
        },
        desc.fields);
    out.push_back('}');
  }
}

template <DescribedRecord R>
json::Value json_fields_of(const R& record) {
  constexpr auto& desc = record_desc<R>;
  if constexpr (desc.value_form) {
    const auto& f = std::get<0>(desc.fields);
    return json_value_of(record.*(f.member), f.options);
  } else {
    json::Object object;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            const auto& value = record.*(field.member);
            if (omitted_when_absent(field, value)) return;
            object.emplace(std::string(field.name), json_value_of(value, field.options));
          };
          (one(f), ...);
        },
        desc.fields);
    return json::Value(std::move(object));
  }
}

}  // namespace detail

template <class T>
void write_json_value(const T& value, const FieldOptions& options, std::string& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
    fmt::format_to(std::back_inserter(out), "{}", value);
  } else if constexpr (std::is_same_v<T, double>) {
    json::write_float(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::write_string(out, value);
  } else if constexpr (std::is_same_v<T, Cid>) {
    json::write_string(out, value.to_string());
  } else if constexpr (std::is_same_v<T, json::Value>) {
    json::write(out, value);
  } else if constexpr (is_optional<T>::value) {
    if (value.has_value())
      write_json_value(*value, options, out);
    else
      out += "null";
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      write_json_value(item, options, out);
    }
    out.push_back(']');
  } else if constexpr (is_map<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : value) {
      if (!first) out.push_back(',');
      first = false;
      json::write_string(out, detail::json_key_of(k));
      out.push_back(':');
      write_json_value(v, options, out);
    }
    out.push_back('}');
  } else if constexpr (DescribedRecord<T>) {
    detail::write_json_fields(value, out);
  } else if constexpr (DescribedWords<T>) {
    json::write_string(out, words_desc<T>.names[static_cast<std::size_t>(value)]);
  } else if constexpr (DescribedVariant<T>) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          const std::string_view word = variants_desc<T>.names[value.index()];
          if constexpr (record_desc<A>.size == 0) {
            json::write_string(out, word);
          } else {
            out.push_back('{');
            json::write_string(out, word);
            out.push_back(':');
            detail::write_json_fields(alt, out);
            out.push_back('}');
          }
        },
        value);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this field type");
  }
}

template <class T>
json::Value json_value_of(const T& value, const FieldOptions& options) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
    return json::Value(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
    return json::Value(std::uint64_t{value});
  } else if constexpr (std::is_same_v<T, Cid>) {
    return json::Value(value.to_string());
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    if (value.has_value()) return json_value_of(*value, options);
    return json::Value();
  } else if constexpr (is_vector<T>::value || is_set<T>::value) {
    json::Array array;
    array.reserve(value.size());
    for (const auto& item : value) array.push_back(json_value_of(item, options));
    return json::Value(std::move(array));
  } else if constexpr (is_map<T>::value) {
    json::Object object;
    for (const auto& [k, v] : value) object.emplace(std::string(detail::json_key_of(k)), json_value_of(v, options));
    return json::Value(std::move(object));
  } else if constexpr (DescribedRecord<T>) {
    return detail::json_fields_of(value);
  } else if constexpr (DescribedWords<T>) {
    return json::Value(words_desc<T>.names[static_cast<std::size_t>(value)]);
  } else if constexpr (DescribedVariant<T>) {
    return std::visit(
        [&](const auto& alt) -> json::Value {
          using A = std::decay_t<decltype(alt)>;
          const std::string_view word = variants_desc<T>.names[value.index()];
          if constexpr (record_desc<A>.size == 0) {
            return json::Value(word);
          } else {
            json::Object object;
            object.emplace(std::string(word), detail::json_fields_of(alt));
            return json::Value(std::move(object));
          }
        },
        value);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this field type");
  }
}

// Appends the JSON text of a described value (record, words or variant).
template <class T>
void write_record_json(const T& value, std::string& out) {
  write_json_value(value, FieldOptions{}, out);
}

// A described value as a JSON value.
template <class T>
json::Value record_json_value(const T& value) {
  return json_value_of(value, FieldOptions{});
}

}  // namespace content_codec::records

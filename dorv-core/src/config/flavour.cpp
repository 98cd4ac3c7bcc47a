/*
 * Supplies the two value flavours the typed readers work over. DocumentFlavour reads numbers from
 * a literal's text, so it can fail on overflow. TreeFlavour reads numbers already held in a node
 * tree. Both describe a found value for error messages. The document side can also skip or buffer
 * a value by walking it and converting every number, and can rewrite a date-time as a one-key
 * table.
 */
#include "dorv-core/src/config/flavour.hpp"

#include "dorv-core/src/config/found.hpp"

namespace dorv_core::config {

Read<toml::Integer> DocumentFlavour::integer(In v) {
  toml::Integer n = toml::convert_integer(v.text);
  // Only Overflow fails here; the 128-bit fits are returned, and callers decide whether they are
  // acceptable.
  if (n.fit == toml::IntegerFit::Overflow) return Fail(ReadError("integer number overflowed").place(v.span));
  return n;
}

Read<double> DocumentFlavour::floating(In v) {
  auto d = toml::convert_float(v.text);
  if (!d) return Fail(ReadError("floating-point number overflowed").place(v.span));
  return *d;
}

Read<std::string> DocumentFlavour::found(In v) {
  switch (v.kind) {
    case toml::Kind::String: return found_string(v.text);
    case toml::Kind::Integer: {
      auto n = integer(v);
      if (!n) return Fail(n.error());
      return found_integer(*n);
    }
    case toml::Kind::Float: {
      auto d = floating(v);
      if (!d) return Fail(d.error());
      return found_float(*d);
    }
    case toml::Kind::Boolean: return found_boolean(v.boolean);
    case toml::Kind::Array: return std::string(kFoundSequence);
    // A date-time is described as a map, the same way a table is.
    case toml::Kind::Table:
    case toml::Kind::DateTime: return std::string(kFoundMap);
  }
  return std::string(kFoundMap);
}

namespace {

// Converts every number of a value; with `buffered`, an integer that needs more than 64 bits
// fails as well, placed at the literal.
Read<void> convert_numbers(const toml::Value& v, bool buffered) {
  switch (v.kind) {
    case toml::Kind::Integer: {
      auto n = DocumentFlavour::integer(v);
      if (!n) return Fail(n.error());
      // Buffering rejects I128 and U128 literals, while skipping accepts them. Both fail when
      // conversion overflows.
      if (buffered && (n->fit == toml::IntegerFit::I128 || n->fit == toml::IntegerFit::U128))
        return Fail(invalid_type(found_integer(*n), "any value").place(v.span));
      return {};
    }
    case toml::Kind::Float: {
      auto d = DocumentFlavour::floating(v);
      if (!d) return Fail(d.error());
      return {};
    }
    case toml::Kind::Array:
      for (const toml::Value& item : v.items)
        if (auto r = convert_numbers(item, buffered); !r) return r;
      return {};
    case toml::Kind::Table:
      for (const toml::Entry& e : v.entries)
        if (auto r = convert_numbers(e.value, buffered); !r) return Fail(r.error().prefix_key(e.key));
      return {};
    default: return {};
  }
}

}  // namespace

Read<void> DocumentFlavour::skip(In v) { return convert_numbers(v, false); }
Read<void> DocumentFlavour::buffer(In v) { return convert_numbers(v, true); }

// The table has one entry, the reserved date-time key, whose string value is the date-time's text.
// Both take the literal's span, so later errors land on it.
toml::Value DocumentFlavour::datetime_as_table(In v) {
  toml::Value text;
  text.kind = toml::Kind::String;
  text.text = v.datetime.text();
  text.span = v.span;
  toml::Value table;
  table.kind = toml::Kind::Table;
  table.span = v.span;
  table.entries.push_back(toml::Entry{std::string(kDateTimeKey), {v.span}, std::nullopt, std::move(text)});
  return table;
}

Read<toml::Integer> TreeFlavour::integer(In v) {
  toml::Integer n;
  // A tree integer is a signed 64-bit value, so its fit is always I64.
  n.fit = toml::IntegerFit::I64;
  n.negative = v.integer < 0;
  // The magnitude of a negative number is computed as -(v+1)+1 in 128 bits so that INT64_MIN does
  // not overflow. For -9223372036854775808, -(v+1) is 9223372036854775807, and adding one gives
  // 2^63.
  n.magnitude = n.negative ? static_cast<unsigned __int128>(-(v.integer + 1)) + 1 : static_cast<unsigned __int128>(v.integer);
  return n;
}

Read<std::string> TreeFlavour::found(In v) {
  switch (v.kind) {
    case toml::Kind::String: return found_string(v.string);
    // Unlike the document side, a tree date-time is described as a string holding its text.
    case toml::Kind::DateTime: return found_string(v.datetime.text());
    case toml::Kind::Integer: return found_integer(v.integer);
    case toml::Kind::Float: return found_float(v.floating);
    case toml::Kind::Boolean: return found_boolean(v.boolean);
    case toml::Kind::Array: return std::string(kFoundSequence);
    case toml::Kind::Table: return std::string(kFoundMap);
  }
  return std::string(kFoundMap);
}

std::string_view kind_name(toml::Kind kind) {
  switch (kind) {
    case toml::Kind::String: return "string";
    case toml::Kind::Integer: return "integer";
    case toml::Kind::Float: return "float";
    case toml::Kind::Boolean: return "boolean";
    case toml::Kind::DateTime: return "datetime";
    case toml::Kind::Array: return "array";
    case toml::Kind::Table: return "table";
  }
  return "table";
}

}  // namespace dorv_core::config

/*
 * Looks up a member by key (null for a non-object or a missing key), formats an error with its
 * line and column when positioned, and names a value's kind for messages.
 */
#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/messages.hpp"

namespace json {

const Value* Value::find(std::string_view key) const {
  const auto* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::string Error::text() const {
  if (!positioned) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string unexpected(const Value& value) {
  struct Describe {
    std::string operator()(const Null&) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::uint64_t u) const { return found_integer(u); }
    std::string operator()(std::int64_t i) const { return found_integer(i); }
    std::string operator()(double d) const { return found_float(d); }
    std::string operator()(const std::string& s) const { return found_string(s); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Object&) const { return "map"; }
  };
  // Numbers and strings are described with their value, arrays and objects by kind only.
  return std::visit(Describe{}, value.v);
}

}  // namespace json

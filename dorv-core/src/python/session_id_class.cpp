/*
 * Exposes uuid::Uuid to Python as the immutable SessionId class. Calling the class draws a random
 * version-4 UUID, and `parse` accepts the hyphenated text form. str gives the UUID text, and repr
 * wraps it as SessionId('...'). Hashing reads only the first eight bytes. Equality comes from
 * pyffi::equality bound to this same class.
 */
#include "dorv-core/src/python/session_id_class.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "dorv-core/src/python/dorv_error.hpp"
#include "platform/pyffi/value_slots.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Unexpected;
using uuid::Uuid;

Result<Uuid> make() {
  auto id = uuid::random_v4();
  // If the random source fails, the uuid error surfaces as an OSError instead of a SessionId.
  if (!id) return Unexpected(pyffi::make_error(PyExc_OSError, id.error()));
  return *id;
}

Result<Ref> parse(PyTypeObject* type, std::string_view s) {
  auto id = uuid::parse(s);
  // Parse failures carry the parser's own message after "invalid session id: ".
  if (!id) return Unexpected(dorv_error(fmt::format("invalid session id: {}", id.error())));
  return pyffi::Class<Uuid>::make(type, std::move(*id));
}

Result<Ref> str(const Uuid& id) { return pyffi::str(uuid::to_string(id)); }
Result<Ref> repr(const Uuid& id) { return pyffi::str(fmt::format("SessionId('{}')", uuid::to_string(id))); }

// The first eight bytes, byte 0 the least significant.
std::uint64_t digest(const Uuid& id) {
  std::uint64_t h = 0;
  // Going from byte 7 down to byte 0 puts byte 0 in the lowest position. For example, bytes 01 02
  // 03 04 05 06 07 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) h = h << 8 | id.bytes[static_cast<std::size_t>(i)];
  return h;
}

}  // namespace

pyffi::Class<Uuid>& session_id_class() {
  // The tp_str slot reuses the repr adapter with `str`, because both slots take the object and
  // return a string.
  static pyffi::Class<Uuid> cls({
      .name = "dorv_agent._dorv_agent.core.SessionId",
      .constructor = pyffi::constructor<"SessionId()", make>("Opaque session identifier (UUID v4)."),
      .items = {pyffi::method<"SessionId", "parse($cls, s)", parse>(
          "Parse a session id from its hyphenated string representation.")},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>(),
                {Py_tp_str, reinterpret_cast<void*>(&pyffi::detail::repr_entry<str>)},
                pyffi::hash<digest>(),
                pyffi::equality<session_id_class>()},
  });
  return cls;
}

}  // namespace dorv_core::python

/*
 * Exposes ModelIdValue to Python as the immutable class ModelId, which wraps any text. str() and
 * as_str() give the text, and repr quotes it. Equality comes from pyffi::equality on this class,
 * and the hash is a digest that does not depend on Python's string-hash seed, so the same text
 * hashes alike in every process.
 */
#include "dorv-core/src/python/model_id_class.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "platform/pyffi/value_slots.hpp"

namespace dorv_core::python {
namespace {

using pyffi::Ref;
using pyffi::Result;

Result<ModelIdValue> make(std::string_view id) { return ModelIdValue{std::string(id)}; }
Result<Ref> as_str(const ModelIdValue& m) { return pyffi::str(m.text); }
Result<Ref> repr(const ModelIdValue& m) { return pyffi::str(fmt::format("ModelId('{}')", m.text)); }

// 64-bit FNV-1a of the UTF-8 bytes: independent of Python's string-hash seed.
std::uint64_t digest(const ModelIdValue& m) {
  // These are the standard 64-bit FNV-1a offset basis and prime.
  std::uint64_t h = 14695981039346656037ULL;
  // Bytes are read as unsigned char, so bytes of UTF-8 sequences mix in as 128..255 rather than as
  // negative values.
  for (unsigned char c : m.text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

pyffi::Class<ModelIdValue>& model_id_class() {
  static pyffi::Class<ModelIdValue> cls({
      .name = "dorv_agent._dorv_agent.core.ModelId",
      .constructor = pyffi::constructor<"ModelId(id)", make>("Strongly-typed model identifier for audit-trail purposes."),
      .items = {pyffi::method<"ModelId", "as_str($self)", as_str>()},
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>(),
                {Py_tp_str, reinterpret_cast<void*>(&pyffi::detail::repr_entry<as_str>)},
                pyffi::hash<digest>(),
                pyffi::equality<model_id_class>()},
  });
  return cls;
}

}  // namespace dorv_core::python

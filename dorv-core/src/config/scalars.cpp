/*
 * One macro defines both entry points of each scalar reader: the tree form takes a mutable
 * toml::Node and the document form a const toml::Value, and both forward to the same Reader::read,
 * instantiated with TreeFlavour or DocumentFlavour.
 */
#include "dorv-core/src/config/scalars.hpp"

#include "dorv-core/src/config/value_readers.hpp"

namespace dorv_core::config {

// Each use expands to both definitions, so a reader's two forms always share one read.
#define DORV_CONFIG_SCALAR(name, Reader)                                                                      \
  Read<Reader::T> read_##name##_from_value(toml::Node& value) { return Reader::read<TreeFlavour>(value); }     \
  Read<Reader::T> read_##name##_from_document(const toml::Value& value) {                                     \
    return Reader::read<DocumentFlavour>(value);                                                              \
  }
DORV_CONFIG_SCALAR(u16, U16)
DORV_CONFIG_SCALAR(u32, U32)
DORV_CONFIG_SCALAR(u64, U64)
DORV_CONFIG_SCALAR(usize, Usize)
DORV_CONFIG_SCALAR(nonzero_usize, NonZeroUsize)
DORV_CONFIG_SCALAR(f64, F64)
DORV_CONFIG_SCALAR(bool, Bool)
DORV_CONFIG_SCALAR(string, String)
DORV_CONFIG_SCALAR(path, Path)
DORV_CONFIG_SCALAR(string_list, StringList)
#undef DORV_CONFIG_SCALAR

}  // namespace dorv_core::config

// The `ModelId` class of the `core` submodule: a model's name as given, any text.
#pragma once

#include <string>

#include "platform/pyffi/pyffi.hpp"

namespace dorv_core::python {

struct ModelIdValue {
  std::string text;  // UTF-8
  bool operator==(const ModelIdValue&) const = default;
};

pyffi::Class<ModelIdValue>& model_id_class();

}  // namespace dorv_core::python

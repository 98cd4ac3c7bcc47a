// The `SessionId` class of the `core` submodule: a version-4 UUID, or any UUID parsed from text.
#pragma once

#include "platform/pyffi/pyffi.hpp"
#include "platform/uuid/uuid.hpp"

namespace dorv_core::python {

pyffi::Class<uuid::Uuid>& session_id_class();

}  // namespace dorv_core::python

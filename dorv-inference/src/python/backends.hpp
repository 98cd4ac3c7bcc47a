// The backend classes LocalOllamaBackend and LocalVllmBackend and the BackendRegistry. A backend
// object holds one shared reference to its immutable record; a registry object holds its state
// (an asynchronous FIFO mutex over a list of records).
#pragma once

#include "dorv-inference/src/local/backend.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

pyffi::Result<PyObject*> ollama_backend_type();
pyffi::Result<PyObject*> vllm_backend_type();
pyffi::Result<PyObject*> registry_type();

pyffi::Result<pyffi::Ref> new_ollama_backend(local::Backend record);
// The record of a backend object of the given class; TypeError naming `arg` otherwise.
pyffi::Result<local::Backend> backend_record(PyObject* obj, bool ollama, const char* arg);

}  // namespace dorv_inference::python

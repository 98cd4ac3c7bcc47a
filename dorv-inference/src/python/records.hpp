// The chat-record classes of the `inference` submodule: Message, ChatRequest, ChatReply and
// ModelInfo. Message, ChatReply and ModelInfo are immutable; ChatRequest changes only through its
// builder methods, under its one-writer-or-many-readers access flag.
#pragma once

#include "dorv-inference/src/local/chat_records.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace dorv_inference::python {

pyffi::Result<PyObject*> message_type();
pyffi::Result<PyObject*> chat_request_type();
pyffi::Result<PyObject*> chat_reply_type();
pyffi::Result<PyObject*> model_info_type();

pyffi::Result<pyffi::Ref> new_chat_reply(local::ChatReply reply);
pyffi::Result<pyffi::Ref> new_model_info(local::ModelInfo info);
// A copy of the request's messages and token limit; `obj` must be a ChatRequest (TypeError
// naming `arg` otherwise).
pyffi::Result<local::ChatRequest> copy_request(PyObject* obj, const char* arg);

}  // namespace dorv_inference::python

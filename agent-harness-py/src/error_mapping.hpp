// Failure families of the frame and harness submodules: every native error becomes a ValueError
// carrying the error's display text; a JSON error carries its position when it has one.
#pragma once

#include "agent-frame/src/event/errors.hpp"
#include "content-codec/codec_error.hpp"
#include "platform/json/json.hpp"
#include "platform/pyffi/pyffi.hpp"

namespace agent_harness_py {

pyffi::Error codec_error_to_py(const content_codec::CodecError& e);
pyffi::Error unit_error_to_py(const agent_frame::event::UnitAdmissionError& e);
pyffi::Error unit_error_to_py(const agent_frame::event::UnitVerifyError& e);
pyffi::Error unit_error_to_py(const agent_frame::event::MintError& e);
pyffi::Error event_error_to_py(const agent_frame::event::EventError& e);
pyffi::Error json_error_to_py(const json::Error& e);

// The failure as a pyffi result, for `return raise(error)` in bodies.
pyffi::Unexpected raise(const content_codec::CodecError& e);
pyffi::Unexpected raise(const agent_frame::event::UnitAdmissionError& e);
pyffi::Unexpected raise(const agent_frame::event::UnitVerifyError& e);
pyffi::Unexpected raise(const agent_frame::event::MintError& e);
pyffi::Unexpected raise(const agent_frame::event::EventError& e);
pyffi::Unexpected raise(const json::Error& e);

}  // namespace agent_harness_py

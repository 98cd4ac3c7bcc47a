/*
 * Maps each native error type onto a Python ValueError through pyffi::make_error, using the
 * error's own text. Codec and JSON errors use text(), and frame event errors use fmt(). The raise
 * overloads wrap the same conversions in pyffi::Unexpected, so a body returning a pyffi result can
 * fail in one expression. The error's static type picks the overload.
 */
#include "agent-harness-py/src/error_mapping.hpp"

namespace agent_harness_py {

namespace ev = agent_frame::event;

pyffi::Error codec_error_to_py(const content_codec::CodecError& e) { return pyffi::make_error(PyExc_ValueError, e.text()); }
// The admission, verification and mint overloads share one name, so a caller writes the same call
// whichever stage failed.
pyffi::Error unit_error_to_py(const ev::UnitAdmissionError& e) { return pyffi::make_error(PyExc_ValueError, e.fmt()); }
pyffi::Error unit_error_to_py(const ev::UnitVerifyError& e) { return pyffi::make_error(PyExc_ValueError, e.fmt()); }
pyffi::Error unit_error_to_py(const ev::MintError& e) { return pyffi::make_error(PyExc_ValueError, e.fmt()); }
pyffi::Error event_error_to_py(const ev::EventError& e) { return pyffi::make_error(PyExc_ValueError, e.fmt()); }
pyffi::Error json_error_to_py(const json::Error& e) { return pyffi::make_error(PyExc_ValueError, e.text()); }

pyffi::Unexpected raise(const content_codec::CodecError& e) { return pyffi::Unexpected(codec_error_to_py(e)); }
pyffi::Unexpected raise(const ev::UnitAdmissionError& e) { return pyffi::Unexpected(unit_error_to_py(e)); }
pyffi::Unexpected raise(const ev::UnitVerifyError& e) { return pyffi::Unexpected(unit_error_to_py(e)); }
// A mint error goes through the same unit_error_to_py name as the admission and verification
// errors.
pyffi::Unexpected raise(const ev::MintError& e) { return pyffi::Unexpected(unit_error_to_py(e)); }
pyffi::Unexpected raise(const ev::EventError& e) { return pyffi::Unexpected(event_error_to_py(e)); }
pyffi::Unexpected raise(const json::Error& e) { return pyffi::Unexpected(json_error_to_py(e)); }

}  // namespace agent_harness_py

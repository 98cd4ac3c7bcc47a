/*
 * Maps derivation ops and verification classes to display names, and each op to its verification
 * class: Concise to Ground, Elide to Rederive, Generate to GroundAttest.
 */
#include "agent-frame/src/event/records.hpp"

namespace agent_frame::event {

std::string_view printed_name(DerivationOp op) {
  switch (op) {
    case DerivationOp::Concise: return "Concise";
    case DerivationOp::Elide: return "Elide";
    case DerivationOp::Generate: return "Generate";
  }
  // Reached only for a value outside the listed enumerators, which then prints as Elide.
  return "Elide";
}

std::string_view printed_name(VerificationClass c) {
  switch (c) {
    case VerificationClass::Rederive: return "Rederive";
    case VerificationClass::Ground: return "Ground";
    case VerificationClass::GroundAttest: return "GroundAttest";
  }
  return "Rederive";
}

VerificationClass verification_class(DerivationOp op) {
  switch (op) {
    case DerivationOp::Concise: return VerificationClass::Ground;
    case DerivationOp::Elide: return VerificationClass::Rederive;
    case DerivationOp::Generate: return VerificationClass::GroundAttest;
  }
  return VerificationClass::Rederive;
}

}  // namespace agent_frame::event

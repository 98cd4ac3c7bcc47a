// The one failure type of the session journal kernel: a kind, which names the broken rule and
// decides the display prefix, and a message. The display text is what the Python host sees.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace agent_harness {

enum class ErrorKind { Storage, Conflict, Integrity, Proposal, Budget, Access };

struct HarnessError {
  ErrorKind kind;
  std::string message;

  // "frame storage: ", "run writer conflict: ", ... followed by the message.
  std::string display() const;
  // `Kind("message")`; the alternate form puts the quoted message on its own indented line.
  std::string debug(bool alternate = false) const;

  bool operator==(const HarnessError&) const = default;

  static HarnessError storage(std::string m) { return {ErrorKind::Storage, std::move(m)}; }
  static HarnessError conflict(std::string m) { return {ErrorKind::Conflict, std::move(m)}; }
  static HarnessError integrity(std::string m) { return {ErrorKind::Integrity, std::move(m)}; }
  static HarnessError proposal(std::string m) { return {ErrorKind::Proposal, std::move(m)}; }
  static HarnessError budget(std::string m) { return {ErrorKind::Budget, std::move(m)}; }
  static HarnessError access(std::string m) { return {ErrorKind::Access, std::move(m)}; }

  // Fixed-message errors shared by several rules.
  static HarnessError accepted_view_absent() { return integrity("accepted view absent"); }
  static HarnessError catalog_head_changed() { return proposal("catalog head changed"); }
  static HarnessError accepted_decision_lacks_projection() {
    return integrity("accepted decision lacks its projection");
  }
  static HarnessError packet_size_overflow() { return budget("packet size overflow"); }
  static HarnessError projection_names_unadmitted_event() { return integrity("projection names unadmitted event"); }
  static HarnessError transcript_event_absent() { return integrity("transcript event is absent"); }
  static HarnessError selection_size_overflow() { return budget("selection size overflow"); }
};

std::string_view kind_name(ErrorKind kind);
std::string_view kind_prefix(ErrorKind kind);

template <class T>
using HarnessResult = std::expected<T, HarnessError>;

}  // namespace agent_harness

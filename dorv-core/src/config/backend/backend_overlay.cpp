/*
 * Applies the command-line `--backend-*` set to the staged backend list. apply_backend_overlay
 * first judges the set on its own (check_set), then takes one of two paths. A URL or model path
 * turns the whole list into the one backend of that name, either taken over or newly made. Any
 * other set is attached to an existing backend, chosen by name or by the shared precedence, after
 * it is checked against that backend. No backend config is written here: the set is only stored on
 * the entry, and record_overlay_target later points `default_backend` at the target's resolved
 * name.
 */
#include "dorv-core/src/config/backend/backend_overlay.hpp"

#include <fmt/format.h>

#include "dorv-core/src/config/backend/precedence.hpp"
#include "dorv-core/src/config/words.hpp"
#include "dorv-core/src/error/chained_error.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::config::backend {
namespace {

using Fault = std::unexpected<std::string>;

// Gives the flag spelling of a kind for messages. The empty string after the switch is reached
// only with a value outside the four enumerators.
std::string kind_word(BackendKind kind) {
  switch (kind) {
    case BackendKind::Ollama: return "ollama";
    case BackendKind::OpenAi: return "openai";
    case BackendKind::Embedded: return "embedded";
    case BackendKind::Anthropic: return "anthropic";
  }
  return "";
}

bool set_and_not_empty(const std::optional<std::string>& s) { return s && !s->empty(); }
// True for a backend with no endpoint and a non-empty model_path, so its only destination is an
// embedded artifact.
bool embedded_only(const BackendConfig& b) { return b.endpoint.empty() && set_and_not_empty(b.model_path); }

// Judges the flags without any backend, so a contradiction fails before the staged list is
// touched. The emptiness checks come first, so an empty URL given with a model path is reported as
// empty rather than as a clash.
std::expected<void, std::string> check_set(const BackendOverrides& o) {
  if (o.url && o.url->empty()) return Fault("--backend-url is empty \u2014 give a URL or omit the flag");
  if (o.model_path && o.model_path->empty())
    return Fault("--backend-model-path is empty \u2014 give a path or omit the flag");
  // Only the model is trimmed, so a model of nothing but white space fails too; a URL or path of
  // spaces passes this check.
  if (o.model && text::trim(*o.model).empty())
    return Fault(
        "--backend-model is empty \u2014 give a model or omit the flag (there is no implicit clear: the flattened route "
        "would serve server-decides while the receipt fell back to the stale declared model)");
  if (o.url && o.model_path)
    return Fault(
        "--backend-url and --backend-model-path are mutually exclusive \u2014 a backend has ONE destination (an HTTP "
        "endpoint, or an embedded artifact path)");
  // Comparing the optional with a value is false when no kind was given, so only an explicit
  // embedded kind clashes here.
  if (o.url && o.kind == BackendKind::Embedded)
    return Fault(
        "--backend-url with --backend-kind embedded is contradictory \u2014 an embedded backend has no endpoint; use "
        "--backend-model-path");
  if (o.model_path && o.kind && *o.kind != BackendKind::Embedded)
    return Fault(fmt::format(
        "--backend-model-path with --backend-kind {} is contradictory \u2014 a model_path destination is an embedded "
        "backend",
        kind_word(*o.kind)));
  if (o.model_path && o.serving == ServingMode::Multiplexer)
    return Fault(
        "--backend-model-path with --backend-serving multiplexer is contradictory \u2014 an embedded backend serves "
        "exactly one artifact (instance)");
  return {};
}

std::string shared_name_message(const std::string& name) {
  return fmt::format("--backend-* targets `{}`, which several backends share \u2014 rename one", name);
}

// Quotes every staged name and joins them with commas inside brackets; an empty list gives "[]".
std::string staged_names(const std::vector<StagedBackend>& staged) {
  std::string out = "[";
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (i) out += ", ";
    out += error::debug_quote(staged[i].config.name);
  }
  return out + "]";
}

// Picks the backend that a field-only set edits. With --backend-name, the name is matched in the
// raw staged entries and that position then indexes `view`, so the effective list must keep the
// entries' order and length. Without a name, the shared precedence chooses, and each way it can
// fail has its own message.
std::expected<std::size_t, std::string> field_edit_target(const StagedBackends& staged,
                                                          const std::vector<BackendConfig>& view,
                                                          const BackendOverrides& o,
                                                          const std::optional<std::string>& default_backend) {
  if (o.name) {
    NameMatch m = find_backend_by_name(staged.entries, *o.name);
    if (m.kind == NameMatch::Kind::None)
      return Fault(fmt::format(
          "--backend-name `{}` matches no configured backend (configured: {}) \u2014 a field-only --backend-* edits an "
          "existing backend; add --backend-url to define a new one",
          *o.name, staged_names(staged.entries)));
    if (m.kind == NameMatch::Kind::Several) return Fault(shared_name_message(*o.name));
    if (!has_destination(view[m.position]))
      return Fault(fmt::format(
          "--backend-name `{}` names a backend with neither an endpoint nor a model_path \u2014 a field-only --backend-* "
          "cannot route it; give it a destination (--backend-url / --backend-model-path) or fix the backend",
          *o.name));
    return m.position;
  }
  Precedence p = select_backend_by_precedence(view, default_backend);
  switch (p.kind) {
    case Precedence::Kind::Selected: return p.position;
    case Precedence::Kind::NamedWithoutDestination:
      return Fault(fmt::format(
          "--backend-* targets `{}` (named by $DORV_PROVIDER or default_backend), which has neither an endpoint nor a "
          "model_path \u2014 a field-only --backend-* cannot route it; give it a destination (--backend-url / "
          "--backend-model-path) or fix the backend",
          p.name));
    case Precedence::Kind::NamedNoMatch:
      return Fault(fmt::format(
          "--backend-* would apply to the selected backend, but $DORV_PROVIDER/default_backend names `{}`, which "
          "matches no configured backend (it may name a provider, which --backend-* cannot edit) \u2014 fix the selector "
          "or name a backend with --backend-name",
          p.name));
    // Leaves the switch for the catch-all message below.
    case Precedence::Kind::NothingRoutable: break;
  }
  return Fault(
      "--backend-* has no backend to apply to \u2014 nothing configured is routable; name one with --backend-name or "
      "define one with --backend-url");
}

// A field-only set leaves the target's destination as it is, so the kind and serving it asks for
// are compared with the destination the target already has.
std::expected<void, std::string> check_against_target(const BackendOverrides& o, const BackendConfig& t) {
  if (o.kind == BackendKind::Embedded && !t.endpoint.empty())
    return Fault(fmt::format(
        "--backend-kind embedded on `{}` is contradictory \u2014 its destination is an HTTP endpoint; retarget with "
        "--backend-model-path or pick an HTTP kind",
        t.name));
  if (o.kind && *o.kind != BackendKind::Embedded && embedded_only(t))
    return Fault(fmt::format(
        "--backend-kind {} on `{}` is contradictory \u2014 its destination is an embedded model_path; retarget with "
        "--backend-url or keep kind embedded",
        kind_word(*o.kind), t.name));
  if (o.serving == ServingMode::Multiplexer && embedded_only(t))
    return Fault(fmt::format(
        "--backend-serving multiplexer on `{}` is contradictory \u2014 an embedded (model_path) backend serves exactly "
        "one artifact (instance); retarget with --backend-url for a multiplexer",
        t.name));
  return {};
}

}  // namespace

std::expected<OverlayOutcome, std::string> apply_backend_overlay(StagedBackends& staged,
                                                                 const std::optional<BackendOverrides>& overrides,
                                                                 const std::optional<std::string>& default_backend) {
  // An absent set and a set with no field set both leave the list unchanged and give an outcome
  // whose `applied` is empty.
  if (!overrides || !overrides->present()) return OverlayOutcome{};
  const BackendOverrides& o = *overrides;
  if (auto r = check_set(o); !r) return Fault(std::move(r.error()));
  // Destination edit: the named backend, or "cli" when no name is given, keeps its staged state,
  // and every other entry is dropped. For example, with entries a, b and cli and only
  // --backend-url, cli is moved out, the list is cleared, and cli is pushed back alone at position
  // 0.
  if (o.url || o.model_path) {
    const std::string name = o.name.value_or(std::string(kOverlayBackendName));
    NameMatch m = find_backend_by_name(staged.entries, name);
    if (m.kind == NameMatch::Kind::Several) return Fault(shared_name_message(name));
    StagedBackend target;
    if (m.kind == NameMatch::Kind::One) {
      target = std::move(staged.entries[m.position]);
    } else {
      // A name that matches nothing gets a fresh default config under that name.
      target.config = BackendConfig{};
      target.config.name = name;
    }
    target.overrides = o;
    // The target was moved out above, so clearing the list does not lose it.
    staged.entries.clear();
    staged.entries.push_back(std::move(target));
    return OverlayOutcome{o, 0};
  }
  // The target is chosen and checked on the effective list, but the set is stored on the staged
  // entry at the same position.
  const std::vector<BackendConfig> view = effective_backend_list(staged.entries);
  auto target = field_edit_target(staged, view, o, default_backend);
  if (!target) return Fault(std::move(target.error()));
  if (auto r = check_against_target(o, view[*target]); !r) return Fault(std::move(r.error()));
  // Without --backend-name the target came from the precedence, so the edit is tried on a copy and
  // must leave the same backend selected. Example: a is ollama with an endpoint and b is openai
  // with an endpoint, with no selector, so b at 1 is selected. After --backend-kind ollama both
  // are ollama, the copy selects a at 0, and the edit fails.
  if (!o.name) {
    std::vector<BackendConfig> edited = view;
    apply_backend_overrides(o, edited[*target]);
    Precedence again = select_backend_by_precedence(edited, default_backend);
    if (again.kind != Precedence::Kind::Selected || again.position != *target)
      return Fault(fmt::format(
          "--backend-* would edit `{}` (the currently selected backend), but the edit changes which backend the shared "
          "precedence selects \u2014 name the target explicitly with --backend-name",
          view[*target].name));
  }
  // Only the set is stored here; its fields are written into the config once the staged list is
  // finished.
  staged.entries[*target].overrides = o;
  return OverlayOutcome{o, *target};
}

void record_overlay_target(std::optional<std::string>& default_backend, const std::vector<BackendConfig>& resolved,
                           const OverlayOutcome& outcome) {
  // An absent set, or a field-only set without a name, leaves `default_backend` as it is. The
  // bound check keeps a shorter resolved list from being indexed past its end.
  if (!outcome.applied) return;
  const BackendOverrides& o = *outcome.applied;
  if (!(o.name || o.url || o.model_path)) return;
  if (outcome.target < resolved.size()) default_backend = resolved[outcome.target].name;
}

}  // namespace dorv_core::config::backend

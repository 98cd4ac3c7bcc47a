/*
 * Reads the backend drop-in files of a directory and stages each one as an operator backend or as
 * a probe overlay. A file's explicit record marker chooses the kind. A file without one that reads
 * as a BackendConfig is an operator record, unless its provenance carries the old adopt-probe
 * marker; then it becomes a probe overlay only if it also reads strictly as a bare probe record.
 * Malformed or invalid files are warned about and skipped. Operator records merge into
 * staged.entries by name, and probe overlays are queued in staged.pending.
 */
#include "dorv-core/src/config/backend/backend_dropins.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "dorv-core/src/config/backend/backend_checks.hpp"
#include "dorv-core/src/config/document_values.hpp"
#include "dorv-core/src/config/dropins.hpp"
#include "dorv-core/src/config/probe_record.hpp"
#include "platform/text/white_space.hpp"

namespace dorv_core::config::backend {
namespace {

// An old probe marker is a provenance source made of this prefix, some text, and the suffix.
constexpr std::string_view kMarkerPrefix = "dorv adopt v";
constexpr std::string_view kMarkerSuffix = " (probed; delete this file to reset)";

// The source must be strictly longer than prefix and suffix together, so the two with nothing
// between them are not a marker.
bool old_probe_marker(const BackendConfig& b) {
  if (!b.provenance || !b.provenance->source) return false;
  const std::string& s = *b.provenance->source;
  return s.size() > kMarkerPrefix.size() + kMarkerSuffix.size() && s.starts_with(kMarkerPrefix) &&
         s.ends_with(kMarkerSuffix);
}

void warn_malformed(const std::string& path, const std::string& error) {
  warn_backend_dropin(fmt::format("{}: skipping malformed backend file: {}", path, error));
}

// The `record` marker of a parsed file: none, a kind, or the error text.
std::expected<std::optional<ProbeRecordKind>, std::string> record_marker(const toml::Document& doc) {
  // No record key means no marker, which sends the file down the unmarked path.
  const toml::Entry* e = doc.root.find("record");
  if (!e) return std::nullopt;
  auto kind = read_probe_record_kind_from_document(e->value);
  if (!kind) {
    // Placing the error at the value's span and attaching the source lets the rendered text point
    // into the file.
    kind.error().place(e->value.span).prefix_key("record");
    kind.error().attach_document(std::make_shared<const std::string>(doc.source));
    return std::unexpected(kind.error().render());
  }
  return *kind;
}

// Both read the whole parsed document, one as a BackendConfig and the other as a ProbeRecord.
Read<BackendConfig> lenient_read(const toml::Document& doc) { return read_whole_document<RecordOf<BackendConfig>>(doc); }
Read<ProbeRecord> strict_read(const toml::Document& doc) { return read_whole_document<RecordOf<ProbeRecord>>(doc); }

void stage_operator(StagedBackends& staged, const std::string& path, const std::string& name, Read<BackendConfig> read,
                    const DropinOrigin& origin);
void stage_probe(StagedBackends& staged, const std::string& path, const std::string& name, Read<ProbeRecord> record);

// Names what makes an old-marker file ambiguous, checked in this order, so a file with both a
// model and a card reports both.
std::string old_marker_placeholder(const BackendConfig& b, bool strict_failed) {
  if (b.model && b.card) return "a model and a card";
  if (b.model) return "a model";
  if (b.card) return "a card";
  if (strict_failed) return "keys outside the old probe cache's raw shape";
  return "operator fields beside the probe marker";
}

}  // namespace

// These entry points take a single file's text and read it directly as the named kind, without
// looking for a marker.
void stage_operator_backend(StagedBackends& staged, const std::string& path, const std::string& name,
                            const std::string& text, const DropinOrigin& origin) {
  stage_operator(staged, path, name, read_backend_config_from_str(text), origin);
}

void stage_probe_record(StagedBackends& staged, const std::string& path, const std::string& name,
                        const std::string& text) {
  stage_probe(staged, path, name, read_probe_record_from_str(text));
}

namespace {

void stage_operator(StagedBackends& staged, const std::string& path, const std::string& name, Read<BackendConfig> read,
                    const DropinOrigin& origin) {
  // A failed read only warns, and nothing is staged.
  if (!read) return warn_malformed(path, read.error().render());
  BackendConfig b = std::move(*read);
  // The file's stem becomes the backend name, whatever name the file holds.
  b.name = name;
  // A project drop-in loses both key sources before it is staged. The warning names whichever of
  // them were set, and it is sent only when a sink is present and callable.
  if (origin.project && (b.api_key_env || b.api_key_file)) {
    std::string keys = b.api_key_env && b.api_key_file ? "api_key_env, api_key_file" : b.api_key_env ? "api_key_env" : "api_key_file";
    b.api_key_env.reset();
    b.api_key_file.reset();
    if (origin.sink && *origin.sink)
      (*origin.sink)({fmt::format("dorv: warning: {}: ignoring {} \u2014 a project backend drop-in may not name key "
                                  "sources; set them in your own configuration",
                                  path, keys),
                      2});
  }
  const bool has_endpoint = !b.endpoint.empty();
  const bool has_path = b.model_path && !b.model_path->empty();
  // A staged backend needs exactly one destination; having both or neither skips the file with a
  // warning.
  if (has_endpoint && has_path)
    return warn_backend_dropin(fmt::format("{}: skipping backend drop-in: {}", path, both_destinations_message(b.name)));
  if (!has_endpoint && !has_path)
    return warn_backend_dropin(fmt::format("{}: skipping backend with neither endpoint nor model_path", path));
  // Set before the name lookup, so it is true even when a name clash below leaves the entries
  // unchanged.
  staged.dropin_staged = true;
  NameMatch m = find_backend_by_name(staged.entries, b.name);
  switch (m.kind) {
    // A new name is appended and a single match is replaced wholesale, not merged field by field;
    // several matches leave every entry alone.
    case NameMatch::Kind::None: staged.entries.push_back(StagedBackend{std::move(b), std::nullopt, std::nullopt}); break;
    case NameMatch::Kind::One: staged.entries[m.position] = StagedBackend{std::move(b), std::nullopt, std::nullopt}; break;
    case NameMatch::Kind::Several:
      warn_backend_dropin(fmt::format("{}: several staged backends share this name \u2014 drop-in not merged", path));
      break;
  }
}

// The first failing check sets the reason, and any reason skips the file.
void stage_probe(StagedBackends& staged, const std::string& path, const std::string& name, Read<ProbeRecord> record) {
  std::string reason;
  if (!record) {
    reason = fmt::format("not a valid probe record: {}", record.error().render());
  } else if (text::trim(record->endpoint).empty()) {
    reason = "probe record has no endpoint (the association key)";
  } else if (record->model && record->serving != ServingMode::Instance) {
    reason = "probe record carries a model without serving = \"instance\" \u2014 only an instance's model is backend truth";
  } else if (!record->tiers.empty()) {
    reason =
        "probe record carries operator-owned field `tiers` \u2014 a probe overlay may hold only "
        "endpoint/kind/api/serving (plus an instance's model)";
  }
  if (!reason.empty())
    return warn_backend_dropin(
        fmt::format("{}: invalid probe record \u2014 not overlaid (delete the file to re-probe): {}", path, reason));
  ProbeOverlay overlay;
  overlay.path = path;
  overlay.backend = name;
  overlay.endpoint = record->endpoint;
  overlay.api = record->api;
  overlay.kind = record->kind;
  // Serving values other than these two leave the overlay's serving as it was default-constructed.
  if (record->serving == ServingMode::Multiplexer) overlay.serving = ProbeOverlay::Serving::Multiplexer;
  if (record->serving == ServingMode::Instance) {
    overlay.serving = ProbeOverlay::Serving::Instance;
    overlay.model = record->model;
  }
  // The overlay is only queued here, not applied.
  staged.pending.push_back(std::move(overlay));
}

}  // namespace

std::expected<void, std::string> load_backend_dropins(StagedBackends& staged, const std::string& dir,
                                                      const DropinOrigin& origin) {
  std::optional<std::string> failure;
  // Project filtering is passed only when project_dir is non-negative.
  const ProjectDropins held{origin.project_dir, origin.sink};
  for_each_dropin(dir, origin.project_dir >= 0 ? &held : nullptr, [&](DropinFile& read) {
    const std::string& path = read.path;
    DropinFile* file = &read;
    // Each file is parsed once; its document serves the marker and every reading of it.
    auto doc = parse_document(std::move(file->text));
    if (!doc) {
      warn_malformed(path, doc.error().render());
      return true;
    }
    auto marker = record_marker(*doc);
    if (!marker) {
      warn_malformed(path, marker.error());
      return true;
    }
    // An explicit marker settles the kind, with no fallback reading.
    if (*marker == ProbeRecordKind::OperatorV1) {
      stage_operator(staged, path, file->stem, lenient_read(*doc), origin);
      return true;
    }
    if (*marker == ProbeRecordKind::ProbeV1) {
      stage_probe(staged, path, file->stem, strict_read(*doc));
      return true;
    }
    // Unmarked file: it is first read leniently, and a file that fails this read is malformed
    // whatever kind was meant.
    auto lenient = lenient_read(*doc);
    if (!lenient) {
      warn_malformed(path, lenient.error().render());
      return true;
    }
    if (!old_probe_marker(*lenient)) {
      stage_operator(staged, path, file->stem, std::move(lenient), origin);
      return true;
    }
    // Old marker: the file becomes a probe overlay only if it reads strictly and carries no model
    // and no tiers.
    auto strict = strict_read(*doc);
    if (strict && !strict->model && strict->tiers.empty()) {
      stage_probe(staged, path, file->stem, std::move(strict));
      return true;
    }
    failure = fmt::format(
        "{}: this backend drop-in carries the old dorv-adopt probe marker but also {} \u2014 written by an older dorv, its "
        "declarations cannot be attributed: as an operator record (A) they replace the configured backend wholesale; "
        "as a probe overlay (B) they are per-session residue that must be discarded. Refusing to guess \u2014 delete "
        "the file to re-probe, or add `record = \"operator_v1\"` to claim it as configuration.",
        path, old_marker_placeholder(*lenient, !strict));
    // Only this ambiguity makes the callback return false; every other outcome returns true after
    // staging or warning.
    return false;
  });
  // Only the ambiguity is an error of the load; skipped files have already been warned about.
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace dorv_core::config::backend

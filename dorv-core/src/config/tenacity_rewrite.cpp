/*
 * Rewrites an old tenacity table into initiative as a text edit. It parses once and checks that a
 * migration applies. map_label then turns each old label into a replacement text keyed by the
 * value's address, an edit path and a note. One of three routes follows: rename the table in
 * place, move default and families into an appended section, or merge into an existing initiative
 * through plan_merge, adding only what it lacks. Each edit works on a fresh parse of the text left
 * by the edit before, and comments from removed stretches are put back at the end.
 */
#include "dorv-core/src/config/tenacity_rewrite.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "platform/toml/edit.hpp"
#include "platform/toml/parse.hpp"

namespace dorv_core::config {

namespace {

using Replaced = toml::ReplacedTexts;

// One missing entry: the table path it goes into, its key, and its value as text with mapped
// labels already in place.
struct Insertion {
  toml::Path table;
  std::string key;
  std::string value;
};

// Entries sorted by where each key starts in the source, so notes and insertions follow the text:
// keys b at offset 40 and a at offset 12 give a, b.
std::vector<const toml::Entry*> in_file_order(const toml::Value& table) {
  std::vector<const toml::Entry*> out;
  for (const toml::Entry& e : table.entries) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->key_span().start < b->key_span().start; });
  return out;
}

// The labels to write, each at its path inside `tenacity`.
using LabelEdits = std::vector<std::pair<toml::Path, std::string>>;

void map_label(const toml::Value& v, const std::string& key_path, toml::Path path, Replaced& replaced, LabelEdits& edits,
               std::vector<std::string>& notes) {
  if (v.kind != toml::Kind::String) return;
  auto level = map_tenacity_label(v.text);
  if (!level) return;
  replaced.emplace(&v, toml::string_text(*level));
  edits.push_back({std::move(path), toml::string_text(*level)});
  notes.push_back(fmt::format("tenacity.{} '{}' -> initiative.{} '{}'", key_path, v.text, key_path, *level));
}

// Plans the entries of `moved` that the existing table lacks, at every depth; false when a
// table meets a value that is not one.
bool plan_merge(const toml::Document& doc, const toml::Value& existing, const std::vector<const toml::Entry*>& moved,
                const toml::Path& path, const Replaced& replaced, std::vector<Insertion>& out) {
  // For initiative.families = "x" against a tenacity families table this fails, and the whole
  // rewrite gives nothing.
  if (existing.kind != toml::Kind::Table) return false;
  for (const toml::Entry* e : moved) {
    const toml::Entry* have = existing.find(e->key);
    if (!have) {
      out.push_back({path, e->key, toml::value_text(doc, e->value, replaced)});
      continue;
    }
    if (e->value.kind != toml::Kind::Table) continue;  // the existing value wins
    toml::Path deeper = path;
    deeper.push_back(e->key);
    // Two tables merge one level down, their children taken in file order.
    if (!plan_merge(doc, have->value, in_file_order(e->value), deeper, replaced, out)) return false;
  }
  return true;
}

// Removes each key in turn with the stretches that define it (with the comments directly above
// them, without those directly above the next header); gives the text and the comments those
// stretches held.
std::optional<std::pair<std::string, std::string>> remove_keys(const toml::Document& doc, const std::vector<toml::Path>& paths) {
  // Each removal reparses the text left by the previous one, because earlier spans no longer line
  // up; any failure gives nothing, not a partial result.
  std::string text = doc.source;
  std::string comments;
  for (const toml::Path& p : paths) {
    auto now = toml::parse(text);
    if (!now) return std::nullopt;
    auto found = toml::removal_spans(*now, p);
    if (!found) return std::nullopt;
    std::vector<toml::Span> spans = toml::with_own_comments(*now, std::move(*found));
    comments += toml::comments_in(*now, spans);
    auto removed = toml::remove_spans(*now, std::move(spans));
    if (!removed) return std::nullopt;
    text = std::move(*removed);
  }
  return std::pair{std::move(text), std::move(comments)};
}

}  // namespace

// Exact bytes only: "Relaxed" gives none.
std::optional<std::string_view> map_tenacity_label(std::string_view label) {
  if (label == "relaxed") return "patient";
  if (label == "standard") return "measured";
  if (label == "insistent") return "decisive";
  if (label == "relentless") return "eager";
  return std::nullopt;
}

std::optional<TenacityRewrite> rewrite_tenacity_table(std::string_view source) {
  auto parsed = toml::parse(std::string(source));
  if (!parsed) return std::nullopt;
  const toml::Document& doc = *parsed;
  const toml::Entry* initiative = doc.root.find("initiative");
  // An initiative that is not a table cannot take entries, so nothing is rewritten.
  if (initiative && initiative->value.kind != toml::Kind::Table) return std::nullopt;
  const toml::Entry* tenacity = doc.root.find("tenacity");
  if (!tenacity || tenacity->value.kind != toml::Kind::Table) return std::nullopt;
  const toml::Value& t = tenacity->value;
  const toml::Entry* def = t.find("default");
  const toml::Entry* families = t.find("families");
  if (!def && !families) return std::nullopt;
  // For keys default, families and extra this is false, and extra stays under tenacity.
  const bool whole = std::all_of(t.entries.begin(), t.entries.end(),
                                 [](const toml::Entry& e) { return e.key == "default" || e.key == "families"; });

  TenacityRewrite out;
  Replaced replaced;
  LabelEdits labels;
  if (def) map_label(def->value, "default", {std::string("tenacity"), std::string("default")}, replaced, labels, out.notes);
  // A families value that is not a table is still moved, unchanged and with no labels mapped.
  if (families && families->value.kind == toml::Kind::Table)
    for (const toml::Entry* f : in_file_order(families->value))
      map_label(f->value, fmt::format("families.{}", f->key), {std::string("tenacity"), std::string("families"), f->key},
                replaced, labels, out.notes);

  // default goes before families whatever the file order; this sets the order of the appended body
  // and of the removals.
  std::vector<const toml::Entry*> moved;
  if (def) moved.push_back(def);
  if (families) moved.push_back(families);
  const toml::Path ten{std::string("tenacity")};
  std::string text;
  std::string comments;

  if (!initiative) {
    if (whole) {
      // Renamed in place: the table keeps its place, comments and layout.
      // Every label in one edit (one parse for any number of families).
      text = doc.source;
      if (!labels.empty()) {
        auto edited = toml::replace_values(doc, labels);
        if (!edited) return std::nullopt;
        text = std::move(*edited);
      }
      // The label edit shifted bytes, so renaming needs a parse of the edited text.
      auto again = toml::parse(text);
      if (!again) return std::nullopt;
      auto renamed = toml::rename_key(*again, ten, "initiative");
      if (!renamed) return std::nullopt;
      text = std::move(*renamed);
    } else {
      std::string body;
      for (const toml::Entry* e : moved) body += toml::key_text(e->key) + " = " + toml::value_text(doc, e->value, replaced) + "\n";
      std::vector<toml::Path> gone;
      for (const toml::Entry* e : moved) gone.push_back({std::string("tenacity"), e->key});
      auto removed = remove_keys(doc, gone);
      if (!removed) return std::nullopt;
      comments = std::move(removed->second);
      auto again = toml::parse(removed->first);
      if (!again) return std::nullopt;
      auto appended = toml::append_section(*again, {"initiative"}, body);
      if (!appended) return std::nullopt;
      text = std::move(*appended);
    }
  } else {
    if (def && initiative->value.find("default")) out.notes.push_back("kept the existing [initiative] default");
    std::vector<Insertion> insertions;
    // Planned on the untouched document, so a clash stops the rewrite before any edit.
    if (!plan_merge(doc, initiative->value, moved, {std::string("initiative")}, replaced, insertions)) return std::nullopt;
    std::vector<toml::Path> gone;
    if (whole) gone.push_back(ten);
    else
      for (const toml::Entry* e : moved) gone.push_back({std::string("tenacity"), e->key});
    auto removed = remove_keys(doc, gone);
    if (!removed) return std::nullopt;
    text = std::move(removed->first);
    comments = std::move(removed->second);
    // All entries in one edit, grouped by table in the order the tables were first met.
    std::vector<toml::TableEntries> by_table;
    // Groups per table in first-met order: insertions at initiative, initiative.families,
    // initiative give initiative with two entries, then initiative.families with one.
    std::map<toml::Path, std::size_t> index;
    for (Insertion& ins : insertions) {
      auto [it, fresh] = index.try_emplace(ins.table, by_table.size());
      if (fresh) by_table.push_back({ins.table, {}});
      by_table[it->second].second.push_back({std::move(ins.key), std::move(ins.value)});
    }
    if (!by_table.empty()) {
      auto again = toml::parse(text);
      if (!again) return std::nullopt;
      auto added = toml::insert_entries_into(*again, by_table);
      if (!added) return std::nullopt;
      text = std::move(*added);
    }
  }

  // Only the removal routes gather comments; the in-place rename leaves them where they are.
  if (!comments.empty()) {
    auto again = toml::parse(text);
    if (!again) return std::nullopt;
    text = toml::insert_after_last_element(*again, comments);
  }
  out.text = std::move(text);
  return out;
}

}  // namespace dorv_core::config

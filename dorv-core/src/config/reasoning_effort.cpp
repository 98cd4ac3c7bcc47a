/*
 * Reads the reasoning-effort list with the generic enum-list reader, then rejects a list that is
 * empty or not strictly increasing, placing the error at the whole list. Both flavours are
 * instantiated below, because the template is defined only here.
 */
#include "dorv-core/src/config/reasoning_effort.hpp"

#include "dorv-core/src/config/value_readers.hpp"

namespace dorv_core::config {

template <class F>
Read<std::vector<ReasoningEffort>> ReasoningEffortList::read(typename F::In v) {
  auto list = ListOf<EnumOf<ReasoningEffort>>::read<F>(v);
  if (!list) return list;
  // The loop takes size()+1 steps. Step 0 fails an empty list, each middle step compares a word
  // with the one before it using the enum's order, and the last step always passes. A repeated
  // word fails, because equal is not less.
  for (std::size_t i = 0; i <= list->size(); ++i) {
    bool ordered = i == 0 ? !list->empty() : i == list->size() || (*list)[i - 1] < (*list)[i];
    if (!ordered) {
      ReadError e("reasoning_effort must be nonempty, unique, and in increasing semantic order");
      F::place(e, v);
      return Fail(std::move(e));
    }
  }
  return list;
}

template Read<std::vector<ReasoningEffort>> ReasoningEffortList::read<DocumentFlavour>(const toml::Value&);
template Read<std::vector<ReasoningEffort>> ReasoningEffortList::read<TreeFlavour>(toml::Node&);

Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_value(toml::Node& value) {
  return ReasoningEffortList::read<TreeFlavour>(value);
}
Read<std::vector<ReasoningEffort>> read_reasoning_effort_from_document(const toml::Value& value) {
  return ReasoningEffortList::read<DocumentFlavour>(value);
}

}  // namespace dorv_core::config

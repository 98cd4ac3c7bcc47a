/*
 * Describes the Python TaskReply class through pyffi::Class. construct validates arguments and
 * builds the record, from_json and to_json convert it to and from the wire format, and
 * member-pointer templates supply the read-only properties. task_reply_of lets C++ recognise an
 * instance and reach the record inside it.
 */
#include "dorv-acp-worker/src/task_reply_class.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "dorv-acp-worker/src/empty_diff.hpp"
#include "dorv-acp-worker/src/py_repr.hpp"

namespace dorv_acp_worker::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

// Rejects an empty model_id before copying anything. empty_diff is derived from diff rather than
// taken as an argument, so an all-white-space diff gives true.
Result<TaskReply> construct(std::string_view model_id, std::string_view content, std::string_view diff,
                            bool diff_applied, std::optional<std::string_view> emission_shape) {
  if (model_id.empty()) return pyffi::runtime_error("TaskReply.model_id is mandatory and must not be empty");
  TaskReply r;
  r.model_id = std::string(model_id);
  r.content = std::string(content);
  r.diff = std::string(diff);
  r.empty_diff = is_empty_diff(r.diff);
  r.diff_applied = diff_applied;
  if (emission_shape) r.emission_shape = std::string(*emission_shape);
  return r;
}

// Keeps the record as read, so empty_diff and model_id come from the text unchecked; errors get
// the prefix "decode: ", and the instance is made for cls.
Result<Ref> from_json(PyTypeObject* cls, std::string_view s) {
  auto reply = read_task_reply(s);
  if (!reply) return pyffi::runtime_error(fmt::format("decode: {}", reply.error().text()));
  return pyffi::Class<TaskReply>::make(cls, std::move(*reply));
}

Result<Ref> to_json(const TaskReply& r) { return pyffi::str(write_task_reply(r)); }

// One template per field kind, instantiated per member pointer, serves every text or flag
// property.
template <std::string TaskReply::*Member>
Result<Ref> text(const TaskReply& r) {
  return pyffi::str(r.*Member);
}
template <bool TaskReply::*Member>
Result<Ref> flag(const TaskReply& r) {
  return pyffi::boolean(r.*Member);
}
Result<Ref> emission_shape(const TaskReply& r) {
  if (!r.emission_shape) return pyffi::none();
  return pyffi::str(*r.emission_shape);
}

// Leaves out content and diff, and puts model_id inside single quotes without escaping it.
Result<Ref> repr(const TaskReply& r) {
  return pyffi::str(fmt::format("TaskReply(model_id='{}', empty_diff={}, diff_applied={}, emission_shape={})",
                                r.model_id, r.empty_diff, r.diff_applied, debug_option(r.emission_shape)));
}

}  // namespace

// Built on the first call, with to_json and from_json as items and the six fields as properties;
// no setters are declared.
pyffi::Class<TaskReply>& task_reply_class() {
  static pyffi::Class<TaskReply> cls({
      .name = "dorv_agent._dorv_agent.acp_worker.TaskReply",
      .constructor =
          pyffi::constructor<"TaskReply(model_id, content, diff, diff_applied, emission_shape=None)", construct>(
              "One ACP `prompt` reply. `model_id` is mandatory \xe2\x80\x94 the constructor\n"
              "raises if it's empty."),
      .items =
          {
              pyffi::method<"TaskReply", "to_json($self)", to_json>("Serialize to a JSON string (the ACP wire format)."),
              pyffi::method<"TaskReply", "from_json($cls, s)", from_json>(
                  "Parse a JSON string in ACP wire format back into a `TaskReply`."),
          },
      .properties =
          {
              pyffi::property<text<&TaskReply::model_id>>("model_id"),
              pyffi::property<text<&TaskReply::content>>("content"),
              pyffi::property<text<&TaskReply::diff>>("diff"),
              pyffi::property<flag<&TaskReply::empty_diff>>("empty_diff"),
              pyffi::property<flag<&TaskReply::diff_applied>>("diff_applied"),
              pyffi::property<emission_shape>("emission_shape"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

// Clears any failure to build the class object so callers see only nullptr; subtypes pass
// PyObject_TypeCheck as well.
const TaskReply* task_reply_of(PyObject* obj) {
  auto type = task_reply_class().type();
  if (!type) {
    PyErr_Clear();
    return nullptr;
  }
  if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(*type))) return nullptr;
  return &task_reply_class().of(obj);
}

}  // namespace dorv_acp_worker::python_module

/*
 * Defines the four chat-record classes of the `inference` submodule, each laid out as the object
 * header followed by one native record. The classes are built on first use from their specs
 * through `LazyType`, and the exported `*_type` functions and `new_*` factories all go through
 * that lazy build. Every instance is made the same way: `alloc` takes raw memory from `tp_alloc`,
 * placement-new constructs the native fields, and `dealloc<Box>` destroys them. ChatRequest alone
 * is mutable. Its builder methods take its access flag exclusively, while its getters and
 * `copy_request` take it shared.
 */
#include "dorv-inference/src/python/records.hpp"

#include <fmt/format.h>

#include <climits>
#include <new>

#include "dorv-inference/src/python/object_box.hpp"

namespace dorv_inference::python {
namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Slots;
using pyffi::Unexpected;

// Layout for the immutable records. The specs give `sizeof(Boxed<T>)` as the instance size, so
// `value` sits right after the header.
template <class T>
struct Boxed {
  PyObject_HEAD
  T value;
};

// ChatRequest's layout: `flag` guards `value`, with builders taking it exclusively and readers
// taking it shared.
struct RequestBox {
  PyObject_HEAD
  local::ChatRequest value;
  pyffi::AccessFlag flag;
};

// Only allocates; `value` is left unconstructed. The caller must placement-new every native field
// before the object is released, because `dealloc<Box>` runs `~Box` on them. A null from
// `tp_alloc` becomes the pending Python error.
template <class Box>
Result<Ref> alloc(PyObject* type_obj) {
  auto* type = reinterpret_cast<PyTypeObject*>(type_obj);
  Ref obj = Ref::steal(type->tp_alloc(type, 0));
  if (!obj) return pyffi::fetch();
  return obj;
}

// Valid only for objects whose class spec uses `Boxed<T>` with this same T. ChatRequest goes
// through `request_of` instead.
template <class T>
T& value_of(PyObject* self) {
  return reinterpret_cast<Boxed<T>*>(self)->value;
}

// ---------------------------------------------------------------- Message

extern pyffi::LazyType g_message;

// Shared by `Message.__new__`, the role class methods and the `messages` getter, which builds a
// fresh Message for each stored record.
Result<Ref> new_message(local::Message m) {
  TRY_ASSIGN(type, g_message.get());
  TRY_ASSIGN(obj, alloc<Boxed<local::Message>>(*type));
  new (&reinterpret_cast<Boxed<local::Message>*>(obj->get())->value) local::Message(std::move(m));
  return std::move(*obj);
}

const pyffi::Signature kMessageNew{"Message", "__new__", {"role", "content"}, 2};
// The passed type is ignored, and the object is always built from `g_message`.
Result<Ref> message_new(PyTypeObject*, const Slots& s) {
  TRY_ASSIGN(role, pyffi::str_arg(s[0], "role"));
  TRY_ASSIGN(content, pyffi::str_arg(s[1], "content"));
  return new_message({std::string(*role), std::string(*content)});
}

// One instantiation per role array, so the role string is fixed at compile time. Under METH_CLASS
// the first argument is the class, which goes unused.
template <const char* Role>
Result<Ref> message_with_role(PyObject*, const Slots& s) {
  TRY_ASSIGN(content, pyffi::str_arg(s[0], "content"));
  return new_message({Role, std::string(*content)});
}
constexpr char kUser[] = "user";
constexpr char kSystem[] = "system";
constexpr char kAssistant[] = "assistant";
const pyffi::Signature kMessageUser{"Message", "user", {"content"}, 1};
const pyffi::Signature kMessageSystem{"Message", "system", {"content"}, 1};
const pyffi::Signature kMessageAssistant{"Message", "assistant", {"content"}, 1};

// Only the content passes through `escape_content`; the role is inserted as it is.
PyObject* message_repr(PyObject* self) noexcept {
  return pyffi::guarded([&] {
    const local::Message& m = value_of<local::Message>(self);
    return pyffi::str(fmt::format("Message(role='{}', content='{}')", m.role, local::escape_content(m.content)));
  });
}
PyObject* message_role(PyObject* self, void*) noexcept {
  return pyffi::guarded([&] { return pyffi::str(value_of<local::Message>(self).role); });
}
PyObject* message_content(PyObject* self, void*) noexcept {
  return pyffi::guarded([&] { return pyffi::str(value_of<local::Message>(self).content); });
}

PyMethodDef kMessageMethods[] = {
    pyffi::method<kMessageUser, message_with_role<kUser>>("user($cls, content)\n--\n\n", METH_CLASS),
    pyffi::method<kMessageSystem, message_with_role<kSystem>>("system($cls, content)\n--\n\n", METH_CLASS),
    pyffi::method<kMessageAssistant, message_with_role<kAssistant>>("assistant($cls, content)\n--\n\n", METH_CLASS),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kMessageGetters[] = {
    {"role", message_role, nullptr, nullptr, nullptr},
    {"content", message_content, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kMessageSlots[] = {
    {Py_tp_doc, const_cast<char*>("Message(role, content)\n--\n\nOne chat message (role + content).")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kMessageNew, message_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Boxed<local::Message>>)},
    {Py_tp_repr, reinterpret_cast<void*>(&message_repr)},
    {Py_tp_methods, kMessageMethods},
    {Py_tp_getset, kMessageGetters},
    {0, nullptr},
};
PyType_Spec kMessageSpec = {"dorv_agent._dorv_agent.inference.Message", sizeof(Boxed<local::Message>), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kMessageSlots};
pyffi::LazyType g_message(&kMessageSpec);

// ---------------------------------------------------------------- ChatRequest

extern pyffi::LazyType g_request;

// Valid only for ChatRequest instances, since it reinterprets `self` as a RequestBox.
RequestBox& request_of(PyObject* self) { return *reinterpret_cast<RequestBox*>(self); }

const pyffi::Signature kRequestNew{"ChatRequest", "__new__", {}, 0};
// Builds from the passed type, then constructs both native fields before the object can reach
// `dealloc<RequestBox>`.
Result<Ref> request_new(PyTypeObject* type, const Slots&) {
  TRY_ASSIGN(obj, alloc<RequestBox>(reinterpret_cast<PyObject*>(type)));
  auto* box = reinterpret_cast<RequestBox*>(obj->get());
  new (&box->value) local::ChatRequest();
  new (&box->flag) pyffi::AccessFlag();
  return std::move(*obj);
}

// The content is parsed before the flag is taken, so a bad argument fails without touching the
// request. The guard lives until the return, and the method returns the request itself so calls
// can be chained, for example `ChatRequest().system(a).user(b)`.
template <const char* Role>
Result<Ref> request_append(PyObject* self, const Slots& s) {
  TRY_ASSIGN(content, pyffi::str_arg(s[0], "content"));
  TRY_ASSIGN(guard, request_of(self).flag.exclusive());
  request_of(self).value.messages.push_back({Role, std::string(*content)});
  return Ref::borrow(self);
}
const pyffi::Signature kRequestUser{"ChatRequest", "user", {"content"}, 1};
const pyffi::Signature kRequestSystem{"ChatRequest", "system", {"content"}, 1};
const pyffi::Signature kRequestAssistant{"ChatRequest", "assistant", {"content"}, 1};

const pyffi::Signature kWithMaxTokens{"ChatRequest", "with_max_tokens", {"n"}, 1};
// The argument is read as 64 bits and then narrowed. For example, 4294967295 is stored, while
// 4294967296 raises OverflowError before the flag is taken.
Result<Ref> request_with_max_tokens(PyObject* self, const Slots& s) {
  TRY_ASSIGN(n, pyffi::u64_arg(s[0], "n"));
  if (*n > UINT32_MAX) return pyffi::fail(PyExc_OverflowError, "out of range integral type conversion attempted");
  TRY_ASSIGN(guard, request_of(self).flag.exclusive());
  // Assigning an engaged value means the getter reports it from then on, 0 included.
  request_of(self).value.max_tokens = static_cast<std::uint32_t>(*n);
  return Ref::borrow(self);
}

// Each read returns a new list of new Message objects, so changing the list does not change the
// request. The shared guard is held while the records are copied out.
PyObject* request_messages(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    TRY_ASSIGN(guard, request_of(self).flag.shared());
    const auto& messages = request_of(self).value.messages;
    // If a Message fails partway, returning drops `list` together with any slots still unset.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(messages.size())));
    if (!list) return pyffi::fetch();
    for (std::size_t i = 0; i < messages.size(); ++i) {
      TRY_ASSIGN(m, new_message(messages[i]));
      // PyList_SET_ITEM steals the reference, so `release` hands it over without a matching
      // decref.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), m->release());
    }
    return list;
  });
}
PyObject* request_max_tokens(PyObject* self, void*) noexcept {
  return pyffi::guarded([&]() -> Result<Ref> {
    TRY_ASSIGN(guard, request_of(self).flag.shared());
    const auto& n = request_of(self).value.max_tokens;
    // None only while `max_tokens` is empty, which lasts until `with_max_tokens` is called.
    return n ? pyffi::u64(*n) : Result<Ref>(pyffi::none());
  });
}

PyMethodDef kRequestMethods[] = {
    pyffi::method<kRequestUser, request_append<kUser>>("user($self, content)\n--\n\n"),
    pyffi::method<kRequestSystem, request_append<kSystem>>("system($self, content)\n--\n\n"),
    pyffi::method<kRequestAssistant, request_append<kAssistant>>("assistant($self, content)\n--\n\n"),
    pyffi::method<kWithMaxTokens, request_with_max_tokens>("with_max_tokens($self, n)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kRequestGetters[] = {
    {"messages", request_messages, nullptr, nullptr, nullptr},
    {"max_tokens", request_max_tokens, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kRequestSlots[] = {
    {Py_tp_doc, const_cast<char*>("ChatRequest()\n--\n\nA chat completion request: messages + optional `max_tokens`.")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kRequestNew, request_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<RequestBox>)},
    {Py_tp_methods, kRequestMethods},
    {Py_tp_getset, kRequestGetters},
    {0, nullptr},
};
PyType_Spec kRequestSpec = {"dorv_agent._dorv_agent.inference.ChatRequest", sizeof(RequestBox), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kRequestSlots};
pyffi::LazyType g_request(&kRequestSpec);

// ---------------------------------------------------------------- ChatReply

extern pyffi::LazyType g_reply;

const pyffi::Signature kReplyNew{"ChatReply", "__new__", {"content", "model_id"}, 2};
// The third reply field is left empty, and the passed type is ignored in favour of `g_reply`
// through `new_chat_reply`.
Result<Ref> reply_new(PyTypeObject*, const Slots& s) {
  TRY_ASSIGN(content, pyffi::str_arg(s[0], "content"));
  TRY_ASSIGN(model_id, pyffi::str_arg(s[1], "model_id"));
  return new_chat_reply({std::string(*content), std::string(*model_id), std::nullopt});
}
const pyffi::Signature kAuditString{"ChatReply", "audit_string", {"backend_name"}, 1};
// For example, backend_name "a" on a reply whose model_id is "m" gives "backend=a model_id=m".
Result<Ref> reply_audit_string(PyObject* self, const Slots& s) {
  TRY_ASSIGN(name, pyffi::str_arg(s[0], "backend_name"));
  return pyffi::str(fmt::format("backend={} model_id={}", *name, value_of<local::ChatReply>(self).model_id));
}
// Only the content is escaped; the model id is inserted as it is.
PyObject* reply_repr(PyObject* self) noexcept {
  return pyffi::guarded([&] {
    const local::ChatReply& r = value_of<local::ChatReply>(self);
    return pyffi::str(fmt::format("ChatReply(model_id='{}', content='{}')", r.model_id, local::escape_content(r.content)));
  });
}
PyObject* reply_content(PyObject* self, void*) noexcept {
  return pyffi::guarded([&] { return pyffi::str(value_of<local::ChatReply>(self).content); });
}
PyObject* reply_model_id(PyObject* self, void*) noexcept {
  return pyffi::guarded([&] { return pyffi::str(value_of<local::ChatReply>(self).model_id); });
}
PyMethodDef kReplyMethods[] = {
    pyffi::method<kAuditString, reply_audit_string>("audit_string($self, backend_name)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kReplyGetters[] = {
    {"content", reply_content, nullptr, nullptr, nullptr},
    {"model_id", reply_model_id, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kReplySlots[] = {
    {Py_tp_doc, const_cast<char*>("ChatReply(content, model_id)\n--\n\nA chat completion reply (content + model id).")},
    {Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kReplyNew, reply_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Boxed<local::ChatReply>>)},
    {Py_tp_repr, reinterpret_cast<void*>(&reply_repr)},
    {Py_tp_methods, kReplyMethods},
    {Py_tp_getset, kReplyGetters},
    {0, nullptr},
};
PyType_Spec kReplySpec = {"dorv_agent._dorv_agent.inference.ChatReply", sizeof(Boxed<local::ChatReply>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kReplySlots};
pyffi::LazyType g_reply(&kReplySpec);

// ---------------------------------------------------------------- ModelInfo

PyObject* info_repr(PyObject* self) noexcept {
  return pyffi::guarded([&] { return pyffi::str(fmt::format("ModelInfo(id='{}')", value_of<local::ModelInfo>(self).id)); });
}
PyObject* info_id(PyObject* self, void*) noexcept {
  return pyffi::guarded([&] { return pyffi::str(value_of<local::ModelInfo>(self).id); });
}
PyGetSetDef kInfoGetters[] = {
    {"id", info_id, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The spec has no `Py_tp_new` and sets DISALLOW_INSTANTIATION, so Python code cannot construct a
// ModelInfo and `new_model_info` is the only way to make one.
PyType_Slot kInfoSlots[] = {
    {Py_tp_doc, const_cast<char*>("One row from `LocalVllmBackend.list_models`.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Boxed<local::ModelInfo>>)},
    {Py_tp_repr, reinterpret_cast<void*>(&info_repr)},
    {Py_tp_getset, kInfoGetters},
    {0, nullptr},
};
PyType_Spec kInfoSpec = {"dorv_agent._dorv_agent.inference.ModelInfo", sizeof(Boxed<local::ModelInfo>), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, kInfoSlots};
pyffi::LazyType g_info(&kInfoSpec);

}  // namespace

// Each of these builds its class at the first call and returns the same class afterwards, or the
// error from building it.
Result<PyObject*> message_type() { return g_message.get(); }
Result<PyObject*> chat_request_type() { return g_request.get(); }
Result<PyObject*> chat_reply_type() { return g_reply.get(); }
Result<PyObject*> model_info_type() { return g_info.get(); }

// Moves `reply` into the new object; `reply_new` also goes through here.
Result<Ref> new_chat_reply(local::ChatReply reply) {
  TRY_ASSIGN(type, g_reply.get());
  TRY_ASSIGN(obj, alloc<Boxed<local::ChatReply>>(*type));
  new (&reinterpret_cast<Boxed<local::ChatReply>*>(obj->get())->value) local::ChatReply(std::move(reply));
  return std::move(*obj);
}

Result<Ref> new_model_info(local::ModelInfo info) {
  TRY_ASSIGN(type, g_info.get());
  TRY_ASSIGN(obj, alloc<Boxed<local::ModelInfo>>(*type));
  new (&reinterpret_cast<Boxed<local::ModelInfo>*>(obj->get())->value) local::ModelInfo(std::move(info));
  return std::move(*obj);
}

// The instance check comes first, so a non-ChatRequest is rejected before `request_of`
// reinterprets it. The copy is made while the shared guard is held, leaving the caller independent
// of later builder calls.
Result<local::ChatRequest> copy_request(PyObject* obj, const char* arg) {
  TRY_ASSIGN(checked, pyffi::expect_instance(obj, g_request, "ChatRequest", arg));
  TRY_ASSIGN(guard, request_of(obj).flag.shared());
  return request_of(obj).value;
}

}  // namespace dorv_inference::python

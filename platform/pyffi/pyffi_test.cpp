// Binding-layer behaviour seen from Python: argument matching texts, conversions, the
// "argument '{}': " prefix, the access flag and the panic guard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/pyffi/pyffi.hpp"
#include "platform/pyffi/python_test_support.hpp"

namespace {

using pyffi::Ref;
using pyffi::Result;
using pyffi::Signature;
using pyffi::Slots;

// A tuple of the converted arguments, so tests can see what arrived.
Result<Ref> tuple_of(std::initializer_list<Result<Ref>> items) {
  // Each item is put into the tuple as a new reference that PyTuple_SET_ITEM takes over; the first
  // failed item's error is returned as it is and the partly filled tuple is dropped.
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  for (auto& it : items) {
    if (!it) return pyffi::Unexpected(it.error());
    PyTuple_SET_ITEM(t.get(), i++, Ref(*it).release());
  }
  return t;
}

// The last field is the count of required parameters: equal to all three here, so too many
// arguments reads "takes 3 positional arguments"; with no class name the messages name the bare
// "root()".
const Signature kRoot{nullptr, "root", {"kind", "material", "seq"}, 3};
// Arguments are converted in slot order and the first failure returns, so `t.root(5, b'm', 1)`
// reports only 'kind'; each converter adds the "argument '{}': " prefix itself.
Result<Ref> root_body(PyObject*, const Slots& s) {
  auto kind = pyffi::str_arg(s[0], "kind");
  if (!kind) return pyffi::Unexpected(kind.error());
  auto material = pyffi::bytes_arg(s[1], "material");
  if (!material) return pyffi::Unexpected(material.error());
  auto seq = pyffi::u64_arg(s[2], "seq");
  if (!seq) return pyffi::Unexpected(seq.error());
  return tuple_of({pyffi::str(*kind), pyffi::bytes(*material), pyffi::u64(*seq)});
}

// Four required parameters with one given leave three missing, which exercises the "'start',
// 'end', and 'root_id'" form of the list; two missing read "'material' and 'seq'".
const Signature kElide{nullptr, "elide", {"source", "start", "end", "root_id"}, 4};
Result<Ref> elide_body(PyObject*, const Slots&) { return pyffi::none(); }

// One required of two, so errors read "takes from 1 to 2"; the class name "Event" makes the
// messages say "Event.__new__()" even though the function is registered as "parents".
const Signature kParents{"Event", "__new__", {"body_json", "parent_events"}, 1};
Result<Ref> parents_body(PyObject*, const Slots& s) {
  // An omitted optional slot arrives as nullptr; it and an explicit None both give None, while an
  // empty sequence still gives [].
  if (s[1] == nullptr || s[1] == Py_None) return pyffi::none();
  // The element converter gets a null name, so a bad element carries only the outer "argument
  // 'parent_events': " prefix, once.
  auto v = pyffi::sequence_arg<std::string>(s[1], "parent_events", [](PyObject* o) -> Result<std::string> {
    auto t = pyffi::str_arg(o, nullptr);
    if (!t) return pyffi::Unexpected(t.error());
    return std::string(*t);
  });
  if (!v) return pyffi::Unexpected(v.error());
  return pyffi::str_list(*v);
}

// Three ways out of a body for the panic guard: a standard exception with a message, pyffi::panic,
// and a thrown value that is not a std::exception.
const Signature kBoom{nullptr, "boom", {}, 0};
Result<Ref> boom_body(PyObject*, const Slots&) { throw std::runtime_error("it broke"); }
const Signature kPanic{nullptr, "panic", {}, 0};
Result<Ref> panic_body(PyObject*, const Slots&) { pyffi::panic("invariant broken"); }
const Signature kThrow{nullptr, "throw_int", {}, 0};
Result<Ref> throw_body(PyObject*, const Slots&) { throw 42; }

// A class built by the constructor form (argument tuple and keyword dictionary); it gives back
// the tuple of its two slots, the missing one as None.
const Signature kMade{"Made", "__new__", {"body_json", "parent_events"}, 1};
// A slot left unfilled is nullptr and becomes None; Py_NewRef is needed because PyTuple_SET_ITEM
// steals the reference.
Result<Ref> made_body(PyTypeObject*, const Slots& s) {
  Ref t = Ref::steal(PyTuple_New(2));
  for (Py_ssize_t i = 0; i < 2; ++i) PyTuple_SET_ITEM(t.get(), i, Py_NewRef(s[i] ? s[i] : Py_None));
  return t;
}
// Made's tp_new is the constructor form, which matches an argument tuple and keyword dictionary
// rather than the fast-call vector.
PyType_Slot kMadeSlots[] = {{Py_tp_new, reinterpret_cast<void*>(&pyffi::constructor<kMade, made_body>)}, {0, nullptr}};
// The basic size is a bare PyObject: Made instances hold no state of their own.
PyType_Spec kMadeSpec{"builtins.Made", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT, kMadeSlots};
pyffi::LazyType made_type(&kMadeSpec);

// A class whose methods take access to the receiver before converting their argument.
struct Thing {
  // The header comes first so a PyObject* of this type can be reinterpreted as Thing*.
  PyObject_HEAD
  pyffi::AccessFlag flag;
};
const Signature kExcl{"Thing", "excl", {"n"}, 1};
const Signature kShared{"Thing", "shared", {"n"}, 1};
// The guard is taken before `n` is converted, so an `__index__` that calls back into a method of
// the same object meets the flag still held; the guard is released when the body returns, on
// success or failure.
template <bool Exclusive>
Result<Ref> access_body(PyObject* self, const Slots& s) {
  auto* t = reinterpret_cast<Thing*>(self);
  auto guard = Exclusive ? t->flag.exclusive() : t->flag.shared();
  if (!guard) return pyffi::Unexpected(guard.error());
  auto n = pyffi::u64_arg(s[0], "n");
  if (!n) return pyffi::Unexpected(n.error());
  return pyffi::u64(*n);
}
// The argument tuple and keywords are ignored; placement new starts the flag's lifetime in the
// memory tp_alloc returned, and only when the allocation succeeded.
PyObject* thing_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* o = type->tp_alloc(type, 0);
  if (o) new (&reinterpret_cast<Thing*>(o)->flag) pyffi::AccessFlag();
  return o;
}
// Docstrings in the "name(...)\n--\n\n" form are what CPython turns into `__text_signature__`, as
// checked for root below.
PyMethodDef kThingMethods[] = {pyffi::method<kExcl, access_body<true>>("excl($self, n)\n--\n\n"),
                               pyffi::method<kShared, access_body<false>>("shared($self, n)\n--\n\n"),
                               {nullptr, nullptr, 0, nullptr}};
PyType_Slot kThingSlots[] = {{Py_tp_new, reinterpret_cast<void*>(&thing_new)},
                             {Py_tp_methods, kThingMethods},
                             {0, nullptr}};
PyType_Spec kThingSpec{"builtins.Thing", sizeof(Thing), 0, Py_TPFLAGS_DEFAULT, kThingSlots};
pyffi::LazyType thing_type(&kThingSpec);

PyMethodDef kRootDef = pyffi::method<kRoot, root_body>("root(kind, material, seq)\n--\n\n");
PyMethodDef kElideDef = pyffi::method<kElide, elide_body>("elide(source, start, end, root_id)\n--\n\n");
// Written out by hand because pyffi::method would take the entry's name from Sig.name, which here
// is "__new__"; this way Python sees "parents".
PyMethodDef kParentsDef = {"parents", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&pyffi::fastcall<kParents, parents_body>)),
                           METH_FASTCALL | METH_KEYWORDS, "parents(body_json, parent_events=None)\n--\n\n"};
PyMethodDef kBoomDef = pyffi::method<kBoom, boom_body>("boom()\n--\n\n");
PyMethodDef kPanicDef = pyffi::method<kPanic, panic_body>("panic()\n--\n\n");
PyMethodDef kThrowDef = pyffi::method<kThrow, throw_body>("throw_int()\n--\n\n");

class PyffiTest : public pyffi::testing::PythonTest<PyffiTest> {
 protected:
  // The module is built once for the suite; the order of registration is the order checked in
  // `t.__all__`. A failing ASSERT here only leaves this function early.
  static void SetUpTestSuite() {
    Ref m = *pyffi::new_module("t");
    for (PyMethodDef* d : {&kRootDef, &kElideDef, &kParentsDef, &kBoomDef, &kPanicDef, &kThrowDef})
      ASSERT_TRUE(pyffi::add_function(m.get(), d));
    ASSERT_TRUE(pyffi::add_name(m.get(), "Thing", *thing_type.get()));
    ASSERT_TRUE(pyffi::add_name(m.get(), "Made", *made_type.get()));
    bind("t", m.get());
  }
};

// Each case must fail with exactly this "Type: message" text, the same wording Python uses for its
// own functions.
TEST_F(PyffiTest, ArgumentMatchingTexts) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"t.root('k', b'm')", "TypeError: root() missing 1 required positional argument: 'seq'"},
      {"t.root('k')", "TypeError: root() missing 2 required positional arguments: 'material' and 'seq'"},
      {"t.elide(b'x')", "TypeError: elide() missing 3 required positional arguments: 'start', 'end', and 'root_id'"},
      {"t.root(1, 2, 3, 4)", "TypeError: root() takes 3 positional arguments but 4 were given"},
      {"t.parents(1, 2, 3)", "TypeError: Event.__new__() takes from 1 to 2 positional arguments but 3 were given"},
      {"t.root('k', b'm', 1, x=2)", "TypeError: root() got an unexpected keyword argument 'x'"},
      {"t.root('k', b'm', 1, kind='j')", "TypeError: root() got multiple values for argument 'kind'"},
      {"t.root('k', b'm', seq=1, kind='j')", "TypeError: root() got multiple values for argument 'kind'"},
      {"t.boom(1)", "TypeError: boom() takes 0 positional arguments but 1 was given"},
      {"t.root(5, b'm', 1)", "TypeError: argument 'kind': 'int' object is not an instance of 'str'"},
      {"t.root(None, b'm', 1)", "TypeError: argument 'kind': 'None' is not an instance of 'str'"},
      {"t.root('k', bytearray(b'm'), 1)", "TypeError: argument 'material': 'bytearray' object is not an instance of 'bytes'"},
      {"t.root('k', memoryview(b'm'), 1)", "TypeError: argument 'material': 'memoryview' object is not an instance of 'bytes'"},
      {"t.root('k', b'm', 1.5)", "TypeError: argument 'seq': 'float' object cannot be interpreted as an integer"},
      {"t.root('k', b'm', -1)", "OverflowError: can't convert negative int to unsigned"},
      {"t.root('k', b'm', 2**64)", "OverflowError: int too big to convert"},
      {"t.root('\\ud800', b'm', 1)",
       "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"},
      {"t.parents('{}', 'abc')", "TypeError: argument 'parent_events': Can't extract `str` to `Vec`"},
      {"t.parents('{}', {})", "TypeError: argument 'parent_events': 'dict' object is not an instance of 'Sequence'"},
      {"t.parents('{}', [1])", "TypeError: argument 'parent_events': 'int' object is not an instance of 'str'"},
  };
  // Streaming the code makes a failed case identify itself.
  for (const Case& c : cases) EXPECT_EQ(run(c.code), c.error) << c.code;
}

TEST_F(PyffiTest, ConstructorFormMatchesByTheSameRules) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"t.Made()", "TypeError: Made.__new__() missing 1 required positional argument: 'body_json'"},
      {"t.Made(parent_events=1)", "TypeError: Made.__new__() missing 1 required positional argument: 'body_json'"},
      {"t.Made(1, 2, 3)", "TypeError: Made.__new__() takes from 1 to 2 positional arguments but 3 were given"},
      {"t.Made(1, x=2)", "TypeError: Made.__new__() got an unexpected keyword argument 'x'"},
      {"t.Made(1, body_json=2)", "TypeError: Made.__new__() got multiple values for argument 'body_json'"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.code), c.error) << c.code;
  // Positional, keyword and unpacked calls must all fill the same two slots.
  EXPECT_EQ(eval("[t.Made(1), t.Made(1, 2), t.Made(parent_events=2, body_json=1), t.Made(*[1], **{'parent_events': 2})]"),
            "[(1, None), (1, 2), (1, 2), (1, 2)]");
}

TEST_F(PyffiTest, ConversionsAccept) {
  // True passes as the integer 1, a bytes subclass passes as bytes, and 2**64-1 is the largest
  // accepted seq.
  EXPECT_EQ(eval("t.root('k', b'm', True)"), "('k', b'm', 1)");
  EXPECT_EQ(eval("t.root(seq=2**64-1, material=type('B', (bytes,), {})(b'x'), kind='\\u00e9')"),
            "('é', b'x', 18446744073709551615)");
  EXPECT_EQ(eval("[t.parents('{}'), t.parents('{}', None), t.parents('{}', ()), t.parents('{}', ['a', 'b'])]"),
            "[None, None, [], ['a', 'b']]");
  // A sequence's length only sizes the result: its failure is ignored and iteration decides.
  EXPECT_EQ(run("import collections.abc\n"
                "class S(collections.abc.Sequence):\n"
                "  def __init__(self, fail_at=None): self.fail_at = fail_at\n"
                "  def __len__(self): raise RuntimeError('no length')\n"
                "  def __getitem__(self, i): raise IndexError(i)\n"
                "  def __iter__(self):\n"
                "    yield 'a'\n"
                "    if self.fail_at is not None: raise ValueError('stop')\n"
                "    yield 'b'\n"
                "assert t.parents('{}', S()) == ['a', 'b']\n"),
            "");
  // An exception raised during iteration is passed on without the argument prefix. `S` still
  // exists here because all run calls share the suite's globals.
  EXPECT_EQ(run("t.parents('{}', S(1))"), "ValueError: stop");
  // Functions added to the module report it as their `__module__`.
  EXPECT_EQ(eval("t.root.__module__"), "'t'");
  EXPECT_EQ(eval("t.root.__text_signature__"), "'(kind, material, seq)'");
  // Functions and names both append to `__all__`, in the order SetUpTestSuite adds them.
  EXPECT_EQ(eval("t.__all__"), "['root', 'elide', 'parents', 'boom', 'panic', 'throw_int', 'Thing', 'Made']");
}

// The prefix is put only on an exact TypeError and keeps its `__cause__`; the subclass E passes
// through with its own text and no prefix.
TEST_F(PyffiTest, PrefixKeepsCauseAndOnlyExactTypeError) {
  EXPECT_EQ(run("class I:\n"
                "  def __index__(self):\n"
                "    try: raise KeyError('k')\n"
                "    except KeyError as e: raise TypeError('inner') from e\n"
                "try:\n  t.root('k', b'm', I())\nexcept TypeError as e:\n"
                "  assert str(e) == \"argument 'seq': inner\", str(e)\n"
                "  assert isinstance(e.__cause__, KeyError)\n"),
            "");
  EXPECT_EQ(run("class E(TypeError): pass\n"
                "class I:\n  def __index__(self): raise E('sub')\n"
                "t.root('k', b'm', I())"),
            "E: sub");
}

// Exclusive access fails as "Already borrowed" whenever the flag is held at all; shared access
// fails as "Already mutably borrowed" only under exclusive access; shared inside shared succeeds.
TEST_F(PyffiTest, AccessFlagRefusesNestedCalls) {
  EXPECT_EQ(run("x = t.Thing()\n"
                "class I:\n  def __init__(self, f): self.f = f\n"
                "  def __index__(self): return self.f(1)\n"
                "x.excl(I(x.excl))"),
            "RuntimeError: Already borrowed");
  EXPECT_EQ(run("x.excl(I(x.shared))"), "RuntimeError: Already mutably borrowed");
  EXPECT_EQ(run("x.shared(I(x.excl))"), "RuntimeError: Already borrowed");
  EXPECT_EQ(eval("x.shared(I(x.shared))"), "1");
  EXPECT_EQ(eval("x.excl(7)"), "7");  // the flag is free again after every call, failed or not
}

// Failures escaping a body surface as BaseException, not Exception, so `except Exception` cannot
// swallow them; the panic type derives from BaseException directly, as the `__mro__[1]` check
// shows.
TEST_F(PyffiTest, PanicBecomesBaseException) {
  EXPECT_EQ(run("try:\n  t.boom()\nexcept Exception:\n  raise AssertionError('caught as Exception')\n"
                "except BaseException as e:\n  assert str(e) == 'it broke', str(e)\n"
                "  assert not isinstance(e, Exception)\n"),
            "");
  EXPECT_EQ(run("try:\n  t.panic()\nexcept Exception:\n  raise AssertionError('caught as Exception')\n"
                "except BaseException as e:\n  assert str(e) == 'invariant broken', str(e)\n"
                "  assert type(e).__mro__[1] is BaseException\n"),
            "");
  // A failure without a message carries the fixed generic text.
  EXPECT_EQ(run("try:\n  t.throw_int()\nexcept BaseException as e:\n"
                "  assert str(e) == 'internal failure in native code', str(e)\n"),
            "");
}

// An existing `__all__` that is not a list makes add_name fail with a TypeError-style text instead
// of replacing or extending it.
TEST_F(PyffiTest, AddNameRefusesNonListAll) {
  Ref m = *pyffi::new_module("u");
  Ref notlist = Ref::steal(PyTuple_New(0));
  PyObject_SetAttrString(m.get(), "__all__", notlist.get());
  auto r = pyffi::add_name(m.get(), "x", Py_None);
  ASSERT_FALSE(r);
  Ref text = Ref::steal(PyObject_Str(r.error().exc.get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(text.get()), "'tuple' object is not an instance of 'list'");
}

// A submodule is listed in the parent's `__all__` under the last part of its dotted name only.
TEST_F(PyffiTest, SubmoduleUsesBareName) {
  Ref parent = *pyffi::new_module("p");
  Ref sub = *pyffi::new_module("a.b.frame");
  ASSERT_TRUE(pyffi::add_submodule(parent.get(), sub.get()));
  Ref all = Ref::steal(PyObject_GetAttrString(parent.get(), "__all__"));
  Ref s = Ref::steal(PyObject_Repr(all.get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(s.get()), "['frame']");
}

}  // namespace

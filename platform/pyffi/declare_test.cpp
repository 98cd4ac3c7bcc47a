// Declarations from a text signature and a body: parameter names, counts and defaults read from
// the signature, converters chosen by the body's parameter types, receivers and access, classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/pyffi/pyffi.hpp"
#include "platform/pyffi/python_test_support.hpp"
#include "platform/pyffi/value_slots.hpp"

namespace {

using pyffi::Ref;
using pyffi::Result;

// ---------------------------------------------------------------- the text signature, read

constexpr const auto& kToolReturn =
    pyffi::parsed_signature<"record_tool_return($self, invocation, bytes, kind=\"observed\", retained_sources_json=\"[]\")">;
// $self marks a method and is not counted, so four parameters remain, two of them without
// defaults.
static_assert(kToolReturn.method && kToolReturn.count == 4 && kToolReturn.required == 2);
static_assert(std::string_view(kToolReturn.function_name()) == "record_tool_return");
// Indexes count from the first parameter after $self, so index 3 is the last one.
static_assert(std::string_view(kToolReturn.param_name(3)) == "retained_sources_json");
// A double-quoted default is read as a Str with the quotes stripped.
static_assert(kToolReturn.defaults[2].kind == pyffi::Default::Str && kToolReturn.defaults[2].text == "observed");
static_assert(kToolReturn.defaults[3].text == "[]");

// A constructor signature names the class and has no $self. A None default is recorded by kind
// alone.
constexpr const auto& kSession = pyffi::parsed_signature<"Session(config_json=\"{}\", directory=None)">;
static_assert(!kSession.method && kSession.count == 2 && kSession.required == 0);
static_assert(kSession.defaults[0].text == "{}" && kSession.defaults[1].kind == pyffi::Default::None);

// A $self with nothing after it is a method with zero parameters, which declare turns into
// METH_NOARGS.
constexpr const auto& kEmpty = pyffi::parsed_signature<"run_id($self)">;
static_assert(kEmpty.method && kEmpty.count == 0);
static_assert(pyffi::parsed_signature<"f()">.count == 0 && !pyffi::parsed_signature<"f()">.method);
// False, a negative int and a single-quoted string are all read. The comma inside the quotes does
// not split a parameter, so the count stays four.
constexpr const auto& kDefaults = pyffi::parsed_signature<"f(a, b=False, c=-12, d='x, y')">;
static_assert(kDefaults.count == 4 && kDefaults.required == 1);
static_assert(kDefaults.defaults[1].kind == pyffi::Default::False && kDefaults.defaults[2].integer == -12);
static_assert(kDefaults.defaults[3].text == "x, y");

// ---------------------------------------------------------------- bodies

// Gives back what arrived, as a tuple.
template <class... R>
Result<Ref> tuple(R... items) {
  // Every item is collected before any is checked. The first failed one, in argument order, is
  // returned.
  Result<Ref> all[] = {Result<Ref>(std::move(items))...};
  Ref t = Ref::steal(PyTuple_New(sizeof...(R)));
  Py_ssize_t i = 0;
  for (Result<Ref>& it : all) {
    if (!it) return pyffi::Unexpected(std::move(it.error()));
    // PyTuple_SET_ITEM takes over the reference that release() gives up.
    PyTuple_SET_ITEM(t.get(), i++, it->release());
  }
  return t;
}

Result<Ref> opt_str(const std::optional<std::string_view>& v) { return v ? pyffi::str(*v) : Result<Ref>(pyffi::none()); }

// Exercises the str, bytes and unsigned 64-bit converters. The byte span is turned back into a
// char view for pyffi::bytes.
Result<Ref> root(std::string_view kind, std::span<const std::uint8_t> material, std::uint64_t seq) {
  return tuple(pyffi::str(kind), pyffi::bytes({reinterpret_cast<const char*>(material.data()), material.size()}),
               pyffi::u64(seq));
}

// One parameter per default kind: a Str default, None into an optional, False, and the int 7.
Result<Ref> defaults(std::string_view text, std::optional<std::string_view> maybe, bool flag, std::int64_t n) {
  return tuple(pyffi::str(text), opt_str(maybe), Result<Ref>(pyffi::boolean(flag)), pyffi::i64(n));
}

// Narrow widths drive the range check: 2**32 overflows uint32_t, -2**15 - 1 overflows int16_t, and
// 256 overflows uint8_t.
Result<Ref> widths(std::uint32_t u, std::int16_t i, std::optional<std::uint8_t> b) {
  return tuple(pyffi::u64(u), pyffi::i64(i), b ? pyffi::u64(*b) : Result<Ref>(pyffi::none()));
}

// The filesystem path comes back as bytes, so the test sees the encoded form that path_arg built.
// The PathText keeps its UTF-8 text.
Result<Ref> paths(const std::filesystem::path& path, pyffi::PathText text) {
  return tuple(pyffi::bytes(path.native()), pyffi::str(text.text));
}

// Each view points into a Python str of the argument. They are copied because str_list takes a
// span of std::string.
Result<Ref> names(std::vector<std::string_view> items, PyObject* any) {
  std::vector<std::string> copies(items.begin(), items.end());
  return tuple(pyffi::str_list(copies), Result<Ref>(Ref::borrow(any)));
}

// With no parameters this takes the METH_NOARGS entry, so passing any argument is refused by
// CPython itself.
Result<Ref> nothing() { return pyffi::none(); }

// ---------------------------------------------------------------- a class

struct Counter {
  std::uint64_t count = 0;
  std::string label;
};

// Declared ahead so that fresh can build an instance before the class definition below.
pyffi::Class<Counter>& counter_class();

// A constructor body returns the value. constructor_entry then places it in a new instance of the
// type being called.
Result<Counter> make_counter(std::string_view label, std::uint64_t start) { return Counter{start, std::string(label)}; }
// An Exclusive receiver takes exclusive access before n is converted, so a conversion that calls
// back into the same object fails.
Result<Ref> add(pyffi::Exclusive<Counter> c, std::uint64_t n) {
  c->count += n;
  return pyffi::u64(c->count);
}
// A Shared receiver allows other shared access during the call but not exclusive access.
Result<Ref> peek(pyffi::Shared<Counter> c, std::uint64_t n) { return pyffi::u64(c->count + n); }
// Used both as a method with a const reference receiver and as the getter of the property "name".
Result<Ref> label(const Counter& c) { return pyffi::str(c.label); }
// With no $self or $cls this becomes a static method. It makes a new instance through wrap.
Result<Ref> fresh(std::string_view label) { return counter_class().wrap(Counter{0, std::string(label)}); }
Result<Ref> counter_repr(const Counter& c) { return pyffi::str(fmt::format("Counter({})", c.count)); }

pyffi::Class<Counter>& counter_class() {
  // A function-local static, so the class is built once, on first use.
  static pyffi::Class<Counter> cls({
      .name = "builtins.Counter",
      .constructor = pyffi::constructor<"Counter(label, start=0)", make_counter>("Counts."),
      .items =
          {
              pyffi::method<"Counter", "fresh(label)", fresh>(),
              pyffi::method<"Counter", "add($self, n)", add>("Add n."),
              pyffi::method<"Counter", "peek($self, n)", peek>(),
              pyffi::method<"Counter", "label($self)", label>(),
          },
      .properties = {pyffi::property<label>("name", "The label.")},
      .slots = {pyffi::repr<counter_repr>()},
  });
  return cls;
}

// An immutable value class: hashed by a digest of its text, equal by its text.
struct Tag {
  std::string text;
  bool operator==(const Tag&) const = default;
};
pyffi::Class<Tag>& tag_class();
Result<Tag> make_tag(std::string_view text) { return Tag{std::string(text)}; }
// The length, or 2^64 - 1 (read as -1, which CPython reserves) for the empty text.
std::uint64_t tag_digest(const Tag& t) { return t.text.empty() ? ~std::uint64_t{0} : t.text.size(); }

// Only hashing and equality are given, so ordering comparisons stay unsupported.
pyffi::Class<Tag>& tag_class() {
  static pyffi::Class<Tag> cls({
      .name = "builtins.Tag",
      .constructor = pyffi::constructor<"Tag(text)", make_tag>(),
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::hash<tag_digest>(), pyffi::equality<tag_class>()},
  });
  return cls;
}

// Each entry is made once during static initialisation. Its documentation text lives for the
// process, as the method table needs.
PyMethodDef kFunctions[] = {
    pyffi::function<"root(kind, material, seq)", root>("Address bytes."),
    pyffi::function<"defaults(text=\"{}\", maybe=None, flag=False, n=7)", defaults>(),
    pyffi::function<"widths(u, i, b=None)", widths>(),
    pyffi::function<"paths(path, text)", paths>(),
    pyffi::function<"names(items, any)", names>(),
    pyffi::function<"nothing()", nothing>("Nothing."),
};

class DeclareTest : public pyffi::testing::PythonTest<DeclareTest> {
 protected:
  // Runs once for the suite: builds module "d", adds every function and both classes, and binds it
  // under the name the test code uses.
  static void SetUpTestSuite() {
    Ref m = *pyffi::new_module("d");
    for (PyMethodDef& def : kFunctions) ASSERT_TRUE(pyffi::add_function(m.get(), &def));
    ASSERT_TRUE(pyffi::add_name(m.get(), "Counter", *counter_class().type()));
    ASSERT_TRUE(pyffi::add_name(m.get(), "Tag", *tag_class().type()));
    bind("d", m.get());
  }
};

// Documentation is stored as "signature\n--\n\ndoc", which CPython splits into __text_signature__
// and __doc__. An empty doc reads back as None.
TEST_F(DeclareTest, NamesCountsAndDocumentationComeFromTheTextSignature) {
  EXPECT_EQ(eval("d.root.__text_signature__"), "'(kind, material, seq)'");
  EXPECT_EQ(eval("d.root.__doc__"), "'Address bytes.'");
  EXPECT_EQ(eval("d.widths.__doc__"), "None");
  EXPECT_EQ(eval("d.nothing.__text_signature__"), "'()'");
  EXPECT_EQ(eval("d.Counter.__text_signature__"), "'(label, start=0)'");
  EXPECT_EQ(eval("d.Counter.__doc__"), "'Counts.'");
  EXPECT_EQ(eval("d.Counter.add.__text_signature__"), "'($self, n)'");
  EXPECT_EQ(eval("d.Counter.label.__doc__"), "None");
  // The class dictionary keeps the declared item order, with the property after the methods.
  EXPECT_EQ(eval("[n for n in vars(d.Counter) if not n.startswith('__')]"), "['fresh', 'add', 'peek', 'label', 'name']");
  // fresh has neither $self nor $cls, so it is declared with METH_STATIC.
  EXPECT_EQ(eval("type(vars(d.Counter)['fresh']).__name__"), "'staticmethod'");
}

TEST_F(DeclareTest, MatchingAndConversionTexts) {
  // The first three cases fail in matching and name the function. The rest fail in a converter and
  // name the argument. Element failures inside a sequence keep no element name.
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"d.root('k', b'm')", "TypeError: root() missing 1 required positional argument: 'seq'"},
      {"d.root(1, 2, 3, 4)", "TypeError: root() takes 3 positional arguments but 4 were given"},
      {"d.root('k', b'm', 1, kind='j')", "TypeError: root() got multiple values for argument 'kind'"},
      {"d.root(5, b'm', 1)", "TypeError: argument 'kind': 'int' object is not an instance of 'str'"},
      {"d.root('k', bytearray(b'm'), 1)", "TypeError: argument 'material': 'bytearray' object is not an instance of 'bytes'"},
      {"d.root('k', b'm', 1.5)", "TypeError: argument 'seq': 'float' object cannot be interpreted as an integer"},
      {"d.root('k', b'm', -1)", "OverflowError: can't convert negative int to unsigned"},
      {"d.root('k', b'm', 2**64)", "OverflowError: int too big to convert"},
      {"d.defaults(1, 2, 3, 4, 5)", "TypeError: defaults() takes from 0 to 4 positional arguments but 5 were given"},
      {"d.defaults(None)", "TypeError: argument 'text': 'None' is not an instance of 'str'"},
      {"d.defaults(flag=1)", "TypeError: argument 'flag': 'int' object is not an instance of 'PyBool'"},
      {"d.widths(2**32, 0)", "OverflowError: out of range integral type conversion attempted"},
      {"d.widths(-1, 0)", "OverflowError: can't convert negative int to unsigned"},
      {"d.widths(0, -2**15 - 1)", "OverflowError: out of range integral type conversion attempted"},
      {"d.widths(0, 0, 256)", "OverflowError: out of range integral type conversion attempted"},
      {"d.widths(0, 0, 'x')", "TypeError: argument 'b': 'str' object cannot be interpreted as an integer"},
      {"d.names('ab', 1)", "TypeError: argument 'items': Can't extract `str` to `Vec`"},
      {"d.names([1], 1)", "TypeError: argument 'items': 'int' object is not an instance of 'str'"},
      {"d.nothing(1)", "TypeError: d.nothing() takes no arguments (1 given)"},
      {"d.Counter()", "TypeError: Counter.__new__() missing 1 required positional argument: 'label'"},
      {"d.Counter('a', start='b')", "TypeError: argument 'start': 'str' object cannot be interpreted as an integer"},
      {"d.Counter('a').add()", "TypeError: Counter.add() missing 1 required positional argument: 'n'"},
      {"d.Counter.fresh(label=1)", "TypeError: argument 'label': 'int' object is not an instance of 'str'"},
  };
  // Each case is checked on its own and tagged with its code, so a failure shows which call broke.
  for (const Case& c : cases) EXPECT_EQ(run(c.code), c.error) << c.code;
}

TEST_F(DeclareTest, AbsentArgumentsTakeTheirDefaults) {
  EXPECT_EQ(eval("d.defaults()"), "('{}', None, False, 7)");
  EXPECT_EQ(eval("d.defaults('a', 'b', True, -3)"), "('a', 'b', True, -3)");
  // True passes for n because bool has __index__, so the i64 converter reads 1. flag, left absent,
  // keeps False.
  EXPECT_EQ(eval("d.defaults(maybe=None, n=True)"), "('{}', None, False, 1)");
  // The boundary values of each width are accepted, and None fills the optional uint8_t.
  EXPECT_EQ(eval("d.widths(2**32 - 1, -2**15, None)"), "(4294967295, -32768, None)");
  EXPECT_EQ(eval("d.widths(0, 2**15 - 1, 255)"), "(0, 32767, 255)");
  // A tuple counts as a sequence, and None is passed through as is to the PyObject* parameter.
  EXPECT_EQ(eval("d.names(('a', 'b'), None)"), "(['a', 'b'], None)");
}

// A NUL byte inside a path cuts no path: it is refused as Python's open() refuses it, with the same
// text on every version (os functions name themselves in theirs from 3.13 on).
TEST_F(DeclareTest, PathsRefuseAnEmbeddedNul) {
  // Sets the reference text from Python's own open(), and imports pathlib for the cases below.
  EXPECT_EQ(run("import os, pathlib\nopen('a\\0b')"), "ValueError: embedded null byte");
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"d.paths('real\\0x', 't')", "ValueError: embedded null byte"},
      {"d.paths(pathlib.PurePosixPath('real\\0x'), 't')", "ValueError: embedded null byte"},
      {"d.paths('p', 'real\\0x')", "ValueError: embedded null byte"},
      {"d.paths('\\0', '')", "ValueError: embedded null byte"},
      {"d.paths(b'p', 't')", "TypeError: argument 'path': 'bytes' object is not an instance of 'str'"},
      {"d.paths('p', pathlib.PurePosixPath('t'))",
       "TypeError: argument 'text': 'PurePosixPath' object is not an instance of 'str'"},
      {"d.paths('p', None)", "TypeError: argument 'text': 'None' is not an instance of 'str'"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.code), c.error) << c.code;
  // A PathLike yields its str. The filesystem path comes back as bytes and the PathText as a str.
  EXPECT_EQ(eval("d.paths(pathlib.PurePosixPath('a/b'), 'c/d')"), "(b'a/b', 'c/d')");
  // A lone surrogate is accepted by the path converter through the file-system encoding, and
  // non-ASCII text passes through the str side.
  EXPECT_EQ(eval("d.paths('\\udcff', '\\u00e9')"), "(b'\\xff', '\xc3\xa9')");
}

TEST_F(DeclareTest, ReceiversTakeAccessBeforeConvertingArguments) {
  // add gives 2 + 3 = 5 and peek gives 0 + 1 = 1. label and the property name both read the label.
  EXPECT_EQ(eval("[d.Counter('a', 2).add(3), d.Counter('b').peek(1), d.Counter('c').label(), d.Counter('e').name]"),
            "[5, 1, 'c', 'e']");
  // fresh starts at count 0, shown through the repr slot.
  EXPECT_EQ(eval("repr(d.Counter.fresh('x'))"), "'Counter(0)'");
  // __index__ calls back into x while x.add is converting n, after its exclusive access is taken,
  // so a second exclusive request fails.
  EXPECT_EQ(run("x = d.Counter('x')\n"
                "class I:\n  def __init__(self, f): self.f = f\n"
                "  def __index__(self): return self.f(1)\n"
                "x.add(I(x.add))"),
            "RuntimeError: Already borrowed");
  // Exclusive access is held, so shared access is refused with the other message.
  EXPECT_EQ(run("x.add(I(x.peek))"), "RuntimeError: Already mutably borrowed");
  // Shared access is held, so exclusive access is refused.
  EXPECT_EQ(run("x.peek(I(x.add))"), "RuntimeError: Already borrowed");
  // Two shared accesses coexist. The inner peek(1) gives 0 + 1 = 1, that becomes n, and the outer
  // peek gives 0 + 1 = 1.
  EXPECT_EQ(eval("x.peek(I(x.peek))"), "1");
  // The count is still 0, so 0 + 7 = 7. This shows the failed adds changed nothing and released
  // their access.
  EXPECT_EQ(eval("x.add(7)"), "7");  // the access is free again after every call, failed or not
}

TEST_F(DeclareTest, ValueClassesHashByTheirDigestAndCompareByValue) {
  // 'abc' has digest 3. The empty text's digest reads as -1, which CPython replaces with -2. The
  // two equal 'a' tags collapse in the set, leaving 2.
  EXPECT_EQ(eval("[hash(d.Tag('abc')), hash(d.Tag('')), len({d.Tag('a'), d.Tag('a'), d.Tag('b')})]"), "[3, -2, 2]");
  EXPECT_EQ(eval("[d.Tag('a') == d.Tag('a'), d.Tag('a') != d.Tag('a'), d.Tag('a') == d.Tag('b'), d.Tag('a') != d.Tag('b')]"),
            "[True, False, False, True]");
  // Another kind of object is NotImplemented: Python falls back to identity.
  EXPECT_EQ(eval("[d.Tag('a') == 'a', d.Tag('a') != 'a', 'a' == d.Tag('a'), d.Tag('a') == d.Counter('a')]"),
            "[False, True, False, False]");
  // Only equality is defined, so '<' raises a TypeError naming the type by its full name.
  EXPECT_EQ(run("d.Tag('a') < d.Tag('b')"), "TypeError: '<' not supported between instances of 'builtins.Tag' and 'builtins.Tag'");
  // != is the negation of ==, whatever == answers.
  EXPECT_EQ(eval("[d.Tag('a') != type('E', (), {'__eq__': lambda s, o: True})(), "
                 "d.Tag('a') != type('N', (), {'__eq__': lambda s, o: False})()]"),
            "[False, True]");
}

// Items follow the order list whatever group they sit in. An order name with no item, "x", is
// skipped.
TEST(InOrder, PlacesEveryItemByTheOrderAndRefusesAStray) {
  PyMethodDef a{"a", nullptr, 0, nullptr}, b{"b", nullptr, 0, nullptr}, c{"c", nullptr, 0, nullptr};
  const PyMethodDef first[] = {c, a};
  const PyMethodDef second[] = {b};
  constexpr std::string_view order[] = {"a", "x", "b", "c"};
  std::vector<PyMethodDef> table = pyffi::in_order(order, {first, second});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_STREQ(table[0].ml_name, "a");
  EXPECT_STREQ(table[1].ml_name, "b");
  EXPECT_STREQ(table[2].ml_name, "c");
  constexpr std::string_view short_order[] = {"a", "b"};
  // short_order lacks "c", so a declared item has no place and in_order panics, seen here as
  // pyffi::Panic.
  EXPECT_THROW(pyffi::in_order(short_order, {first, second}), pyffi::Panic);
}

}  // namespace

/*
 * Tests import extraction for Python and Rust sources, the Python standard-module set and its
 * dotted-prefix matching, and how the cost of extraction grows on one very long line. Each case
 * pairs a source text with the ImportRef triples it must yield, in order. A triple holds the
 * module, an optional imported name, and the line it came from, counted from 1. Each table is
 * checked in a loop that prints the failing source.
 */
#include "dorv-core/src/symbols/imports.hpp"

#include <gtest/gtest.h>

#include "dorv-core/src/testing/cpu_time.hpp"

namespace dorv_core::symbols {
namespace {

// The empty name, expected when an import brings a whole module, as in "import os" or "from x
// import *".
const std::optional<std::string> none;

// One source text and every import it must yield, in the order extract_imports returns them.
struct Case {
  std::string source;
  std::vector<ImportRef> expected;
};

TEST(ExtractImports, Python) {
  Case cases[] = {
      {"", {}},
      {"x = 1\nprint(x)\n", {}},
      {"import os, sys as system", {{"os", none, 1}, {"sys", none, 1}}},
      {"from os.path import join, exists as ex", {{"os.path", "join", 1}, {"os.path", "exists", 1}}},
      {"from typing import (List, Dict)", {{"typing", "List", 1}, {"typing", "Dict", 1}}},
      {"from typing import (", {{"typing", none, 1}}},
      {"from x import *", {{"x", none, 1}}},
      {"from x import ()", {{"x", none, 1}}},
      {"from . import y\nfrom .pkg import y", {}},
      {"def f():\n    import json\n# import re\n", {{"json", none, 2}}},
      {"from a-b import c", {{"a-b", "c", 1}}},
      {"import a\r\n\r\nimport b\r\n", {{"a", none, 1}, {"b", none, 3}}},
      {"import a\rimport b", {{"a", none, 1}}},
      {"from x import a,, b ,", {{"x", "a", 1}, {"x", "b", 1}}},
      {"import  ,  os ", {{"os", none, 1}}},
      {"import\u3000os", {{"os", none, 1}}},
      {"from ünï.cödé import Ñame", {{"ünï.cödé", "Ñame", 1}}},
      {"importos", {}},
      {"from x import", {}},
      {"\n\nimport z\n", {{"z", none, 3}}},
  };
  // The trailing << c.source prints the input of a failing case, so a table row can be found
  // without an index.
  for (const Case& c : cases) EXPECT_EQ(extract_imports(c.source, ImportLanguage::Python), c.expected) << c.source;
}

TEST(ExtractImports, Rust) {
  Case cases[] = {
      {"use std::io::{self, Write};", {{"std::io", none, 1}, {"std::io", "Write", 1}}},
      {"pub(super) use self::a::b as c;", {{"self::a", "b", 1}}},
      {"use foo::*;", {{"foo", none, 1}}},
      {"use foo;", {{"foo", none, 1}}},
      {"use std::{io, };", {{"std", "io", 1}, {"std", none, 1}}},
      {"use a::b; use c::d;", {{"a", "b", 1}}},
      {"use std::{io::{self, Read}, fmt};",
       {{"std", "io::{self", 1}, {"std", "Read}", 1}, {"std", "fmt", 1}}},
      {"  pub use ::x;", {{"", "x", 1}}},
      {"use x::;", {{"x", "", 1}}},
      {"use std::io::{\n    Read,\n};", {}},
      {"fn main() {}\npub   use crate::m::N;\n", {{"crate::m", "N", 2}}},
      {"use std::{*, self};", {{"std", none, 1}, {"std", none, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_imports(c.source, ImportLanguage::Rust), c.expected) << c.source;
}

TEST(ExtractImports, StandardModules) {
  // The set is sorted, so begin and rbegin give the first and last of its 35 names.
  auto set = python_stdlib_modules();
  EXPECT_EQ(set.size(), 35u);
  EXPECT_EQ(*set.begin(), "__future__");
  EXPECT_EQ(*set.rbegin(), "warnings");
  EXPECT_TRUE(set.contains("re"));
  EXPECT_FALSE(set.contains("collections.abc"));
  // Matching goes by dotted prefix: "collections.abc" is not in the set, but its prefix
  // "collections" is.
  EXPECT_TRUE(is_stdlib_module("collections.abc", set));
  EXPECT_TRUE(is_stdlib_module("os.path", set));
  EXPECT_TRUE(is_stdlib_module("os", set));
  EXPECT_FALSE(is_stdlib_module("numpy", set));
  EXPECT_FALSE(is_stdlib_module("", set));
  // Neither "xml" nor "xml.etree" is in the set, so no prefix matches.
  EXPECT_FALSE(is_stdlib_module("xml.etree", set));
  EXPECT_FALSE(is_stdlib_module("oss", set));
  // The first prefix tried is the empty text before the leading dot, which is not in the set, and
  // ".os" as a whole is not either.
  EXPECT_FALSE(is_stdlib_module(".os", set));
  std::set<std::string, std::less<>> empty;
  EXPECT_FALSE(is_stdlib_module("os", empty));
  std::set<std::string, std::less<>> with_blank{""};
  EXPECT_TRUE(is_stdlib_module("", with_blank));
  // With a blank entry, the empty prefix before the dot matches, so ".x" counts as standard.
  EXPECT_TRUE(is_stdlib_module(".x", with_blank));
}

// A megabyte on one line costs about ten times a tenth of it, not a hundred times.
TEST(ExtractImports, LinearOnALongLine) {
  auto time = [](const std::string& s, ImportLanguage lang) {
    // Each run must yield at most one import, and the least time of the runs is taken.
    return dorv_core::testing::least_cpu_seconds([&] { EXPECT_LE(extract_imports(s, lang).size(), 1u); });
  };
  for (ImportLanguage lang : {ImportLanguage::Python, ImportLanguage::Rust}) {
    auto line = [&](std::size_t n) {
      return lang == ImportLanguage::Python
                 ? "from " + std::string(n, 'a') + " import " + std::string(n, ' ') + "x"
                 : "use " + std::string(n, 'a') + "::" + std::string(n, ' ') + "b;";
    };
    // The large line is ten times the small one.
    std::string small = line(100'000), large = line(1'000'000);
    double a = time(small, lang), b = time(large, lang);
    // Tenfold input may cost up to thirty times the time plus 0.05 seconds of slack. A quadratic
    // cost of about a hundred times fails this check.
    EXPECT_LT(b, a * 30 + 0.05);
  }
}

}  // namespace
}  // namespace dorv_core::symbols

/*
 * Checks merge_layers on a base layer and a project layer in both array modes, and that a value of
 * a different kind replaces the other.
 */
#include <gtest/gtest.h>

#include "dorv-core/src/config/config_test_support.hpp"
#include "dorv-core/src/config/merge_layers.hpp"

namespace dorv_core::config {
namespace {

using testing::tree;

TEST(ConfigMergeLayers, TablesMergeArraysFollowTheMode) {
  toml::Node base = tree("a = [1, 2]\nkeep = 'base'\n[t]\nx = 1\nlist = ['b']\n[t.deep]\ny = 1\n");
  toml::Node project = tree("a = [3]\n[t]\nx = 'two'\nlist = ['p']\n[t.deep]\nz = 2\n");
  // Both layers are passed by value, so base and project stay unchanged and can be merged again in
  // append mode.
  toml::Node replaced = merge_layers(base, project, ArrayMergeMode::Replace);
  // In t.deep, y is kept from the base and z is added. x changes from an integer to a string and
  // simply takes the project value.
  EXPECT_EQ(replaced, tree("a = [3]\nkeep = 'base'\n[t]\nx = 'two'\nlist = ['p']\n[t.deep]\ny = 1\nz = 2\n"));
  toml::Node appended = merge_layers(base, project, ArrayMergeMode::Append);
  EXPECT_EQ(appended, tree("a = [1, 2, 3]\nkeep = 'base'\n[t]\nx = 'two'\nlist = ['b', 'p']\n[t.deep]\ny = 1\nz = 2\n"));
  // Values of differing kinds replace, in either mode.
  EXPECT_EQ(merge_layers(tree("a = [1]\n"), tree("a = { b = 1 }\n"), ArrayMergeMode::Append), tree("a = { b = 1 }\n"));
  EXPECT_EQ(merge_layers(tree("a = { b = 1 }\n"), tree("a = [1]\n"), ArrayMergeMode::Append), tree("a = [1]\n"));
}

}  // namespace
}  // namespace dorv_core::config

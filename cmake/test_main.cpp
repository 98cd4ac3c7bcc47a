// Entry point of the native test suite. An embedded interpreter is started once, so the
// binding-layer tests can exercise the CPython API; tests that need no Python ignore it.
#include <Python.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Py_InitializeEx(0);
  int rc = RUN_ALL_TESTS();
  Py_FinalizeEx();
  return rc;
}

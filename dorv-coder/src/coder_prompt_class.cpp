/*
 * Exposes a built CoderPrompt to Python as an immutable class. Its three properties turn the
 * prompt's two strings and its file list into new Python objects on each access. repr reports
 * sizes instead of text. The class object is a function-local static, built on the first call and
 * reused after that.
 */
#include "dorv-coder/src/coder_prompt_class.hpp"

#include <fmt/format.h>

namespace dorv_coder::python_module {

namespace {

using pyffi::Ref;
using pyffi::Result;

Result<Ref> system(const CoderPrompt& p) { return pyffi::str(p.system); }
Result<Ref> user(const CoderPrompt& p) { return pyffi::str(p.user); }
Result<Ref> included_files(const CoderPrompt& p) { return pyffi::str_list(p.included_files); }

// Shows byte lengths rather than the text itself, so a prompt of tens of thousands of characters
// prints as one short line.
Result<Ref> repr(const CoderPrompt& p) {
  return pyffi::str(fmt::format("CoderPrompt(system={} chars, user={} chars, included={})", p.system.size(),
                                p.user.size(), p.included_files.size()));
}

}  // namespace

pyffi::Class<CoderPrompt>& coder_prompt_class() {
  static pyffi::Class<CoderPrompt> cls({
      .name = "dorv_agent._dorv_agent.coder.CoderPrompt",
      .doc = "Built prompt: `system` + `user` strings ready for inference, plus\n"
             "the list of files actually injected.",
      .properties =
          {
              pyffi::property<system>("system"),
              pyffi::property<user>("user"),
              pyffi::property<included_files>("included_files"),
          },
      .flags = Py_TPFLAGS_IMMUTABLETYPE,
      .slots = {pyffi::repr<repr>()},
  });
  return cls;
}

}  // namespace dorv_coder::python_module

// dorv's TOML: a lossless TOML 1.0 reader, with a TOML 1.1 mode the caller chooses
// (version.hpp).
//
// Guarantees:
//  - parse() keeps the source text; every key occurrence and every value carries its byte
//    span, so errors point at text and edits splice text (edit.hpp) without touching any
//    other byte. Rendering a parsed document gives back its source unchanged.
//  - Integers and floats stay as written until converted (number.hpp), so range faults are
//    raised only by the reader that needs the number.
//  - Date-times are a kind of their own (datetime.hpp).
//  - Tables hold their entries in ascending byte order of the key text.
//  - Nesting is limited (kMaxDepth); no input can exhaust the stack.
// Refuses: invalid UTF-8, repeated keys, redefined tables, and everything else the version
// read does not allow.
#pragma once

#include "platform/toml/datetime.hpp"
#include "platform/toml/edit.hpp"
#include "platform/toml/node.hpp"
#include "platform/toml/number.hpp"
#include "platform/toml/parse.hpp"
#include "platform/toml/render.hpp"
#include "platform/toml/value.hpp"
#include "platform/toml/version.hpp"

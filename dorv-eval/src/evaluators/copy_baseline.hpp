// The baseline copy of diff_applies: the contents of a directory copied into another. The tree is
// listed first, following a symbolic link only when it resolves to the baseline, or beneath it to
// a path the listing itself takes (a link to a credentials folder elsewhere, or to what the copy
// leaves out, is not copied), and entering each directory once (by device and inode, so link
// loops end); then directories are created and regular files copied with their permission bits.
// Anything listed that is not a regular file (a pipe, a device) fails the copy without being
// opened. The copy leaves out what would lead git to another repository: a top-level `.git` that
// is a regular file (a gitfile), and `.git/commondir` and `.git/objects/info/alternates` of a
// top-level `.git` directory, under their own names and under any link's.
#pragma once

#include <expected>
#include <string>

namespace dorv_eval::evaluators {

// The failure text is the copy's own ("Path \"{}\" does not exist or you don't have access!", an
// operating-system error text, …).
std::expected<void, std::string> copy_dir_contents(const std::string& from, const std::string& to);

}  // namespace dorv_eval::evaluators

// The file services of the replace program: listing tables by wildcard, and
// copying a file so that the target is either the old one or a whole copy.
#pragma once

#include <string>

#include "runtime/lang/value.hpp"

namespace rt {

// ADIR([wildcard][, names]): the number of regular files matching the DOS
// wildcard (default "*.*"; a folder may precede it), and, when an array is
// given, their names as the folder spells them, in byte order, up to the
// array's length. Names starting with "." count as hidden and are left out.
Value ADIR(const Args& args);

// Copies byte for byte; the holes of a sparse source stay holes. The target
// is replaced only by a complete copy that has reached the disk; on any
// failure it is left as it was, no temporary file remains, and an rt::Error
// says what failed. `kernel_copy` false goes straight
// to the read/write loop that otherwise serves file systems without the
// kernel's. (__COPYFILE, which knows the open table, is the table engine's.)
// With Existing::keep an existing target (one made while the copy was under
// way, say) is never replaced: the copy fails with EEXIST and is removed.
enum class Existing { replace, keep };
void copy_file(const std::string& source, const std::string& target, Existing existing = Existing::replace,
               bool kernel_copy = true);
// The same copy from a descriptor open on `source` (an open table's, whose
// lock a second open would not share), read from its start; its offset stays.
void copy_file(int source_fd, const std::string& source, const std::string& target,
               Existing existing = Existing::replace, bool kernel_copy = true);

// The call that makes the copy, and then its folder, lasting: fsync, or, in a
// test, one that also notes when it was made (before the rename or after it).
// Returns the one it replaces.
using CopySyncCall = int (*)(int fd);
CopySyncCall replace_copy_sync_call(CopySyncCall call);

}  // namespace rt

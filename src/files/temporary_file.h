// Temporaries: the new files written beside their targets and renamed over them.
//
// A temporary's life, as the live list sees it:
//
//            CreateTemporary                      RenameTemporary
//   (none) -------------------> live --------------------------------> the target
//                                 |        (out of the list first;         (not a
//                                 |         a failed rename removes it)    temporary)
//                                 | RemoveTemporary, or a signal
//                                 v (RemoveTemporariesAndHold)
//                               removed
//
// A temporary is made and entered in the list under one lock, and leaves it only as it is
// renamed or removed, so a process ending on a signal finds every one of them. Whether it
// is still open for writing is its owner's business (OutputFile), not the list's.
#pragma once

#include <cstdio>
#include <string>

#include "files/system_calls.h"

namespace vantrel {

// A new temporary beside target.path ("/a/b/pic.bmp" -> "/a/b/.pic.bmp.k3f9x0": hidden, on
// the same file system, recognisably the target's), created exclusively, entered in the
// live list and, where the target exists, with its owner and permission bits. Its path
// goes into temporary. Null with errno set when none can be made.
std::FILE* CreateTemporary(const system_calls::Target& target, std::string& temporary);

// Removes a temporary that will not be put in place.
void RemoveTemporary(const std::string& temporary);

// Renames a closed temporary over its target. 0, or errno with the temporary removed.
int RenameTemporary(const std::string& temporary, const std::string& target, Durability durability);

// For a process about to end on a signal: removes every live temporary, waiting or being
// written, and keeps any new one from being made or renamed. Never returns the process to
// normal work: the caller ends it.
void RemoveTemporariesAndHold();

}  // namespace vantrel

// Where the build put its programs and the module: the folder of the running test
// program, since every executable lands directly in the build folder. Found at run time
// rather than compiled in, so that the test objects of two clones of one commit are the
// same and the compiler cache serves a fresh clone.
#pragma once

#include <string>

namespace vantrel {

// The path of name (a program or the module) in the build folder.
std::string BuiltFile(const std::string& name);

}  // namespace vantrel

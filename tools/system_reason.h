// The system's reason for a failed file operation, worded to follow a colon.
#pragma once

#include <string>

namespace vantrel {

// "no such file", "permission denied", "no space left on device", ...
std::string SystemReason(int error);

}  // namespace vantrel

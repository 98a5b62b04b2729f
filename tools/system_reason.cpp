/*
 * Turns an errno value into a lowercase phrase that can follow a colon in a message.
 */
#include "system_reason.h"

#include <cerrno>
#include <system_error>

namespace vantrel {

std::string SystemReason(int error) {
    if (error == ENOENT) return "no such file";
    if (error == 0) return "unknown error";
    std::string reason = std::generic_category().message(error);
    // Only an ASCII capital is lowered, so "Permission denied" becomes "permission denied".
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

}  // namespace vantrel

#include "platform/system/Exceptions.h"

namespace platform {

std::string formatMessage(const std::string& pattern, const std::string& argument) {
    const auto at = pattern.find("%s");
    if (at == std::string::npos) return pattern;
    std::string out = pattern;
    out.replace(at, 2, argument);
    return out;
}

}  // namespace platform

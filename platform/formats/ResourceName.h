#pragma once
// How an executable names a resource: a number or a string.
#include <cstdint>
#include <string>

namespace platform {

struct ResourceName {
    bool named = false;
    uint16_t id = 0;   // when not named
    std::string name;  // UTF-8, when named

    // The listing's form: the name, or "#" followed by the id.
    std::string display() const { return named ? name : "#" + std::to_string(id); }
};

}  // namespace platform

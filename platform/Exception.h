// Exception.h -- the base of every exception the program raises itself: a text and nothing else.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace platform

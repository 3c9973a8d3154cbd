// printf-style formatting into a string of whatever length the text needs.
#pragma once

#include <cstdio>
#include <string>

namespace dkq::logger {

template <typename... Args>
std::string formatText(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

}  // namespace dkq::logger

#include "FileNames.h"

namespace {

/// Index of the extension's dot, or npos when the last name of the path has none.
size_t ExtensionDot(const std::string& path) {
    const size_t last = path.find_last_of("./");
    return (last != std::string::npos && path[last] == '.') ? last : std::string::npos;
}

}  // namespace

std::string StripFileExt(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string GetFixedFileName(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    return StripFileExt(path) + "_fixed" + extension;
}

#pragma once

#include <stdexcept>
#include <string>

/// The engine's exception base class: file, memory and spreadsheet application errors.
/// A run reports anything derived from std::exception as a framework exception, so this
/// class only adds a name to search for.
class CEngineException : public std::runtime_error {
public:
    explicit CEngineException(const std::string& what) : std::runtime_error(what) {}
};

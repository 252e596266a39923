#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A parsed JSON value, enough for the reports of the Python test tools.
struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;  // STRING, as UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    /// The member called name, or a null value.
    const JsonValue& operator[](const std::string& name) const;
    /// The strings of an array (items that are not strings are left out).
    std::vector<std::string> Strings() const;
};

/// Parses one JSON document; nothing when it is not valid JSON.
std::optional<JsonValue> ParseJson(std::string_view text);

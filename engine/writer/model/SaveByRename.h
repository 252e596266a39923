#pragma once

#include <functional>
#include <string>

/// Writes a file through write(temporaryPath), where the temporary file lies in path's
/// folder, then renames it to path. When write throws or the rename fails, the temporary
/// file is removed and a CEngineException (or write's exception) leaves; path is then
/// untouched.
void SaveByRename(const std::string& path, const std::function<void(const std::string&)>& write);

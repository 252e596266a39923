#pragma once

class QApplication;

/// Registers the program's pictures and skin, and dresses app in the skin: the Fusion style
/// under the program's style sheet.
void LoadResources(QApplication& app);

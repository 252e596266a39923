#pragma once

#include <string>

/// The lines that follow a program's name and version in its --version text: the copyright,
/// the licence and the absence of warranty, each ended by a newline.
std::string LicenceNotice();

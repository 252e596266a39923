#pragma once

#include <string>

#include "CliOptions.h"

/// What happens to one source.
enum class PlanAction { Repair, Skip, Refuse };

/// One source with its output, checked before its run.
struct CPlannedFile {
    std::string source;
    std::string output;
    PlanAction action = PlanAction::Repair;
    std::string refusal;  // "PATH: why", when refused
};

/// Decides source's output and checks, without touching either file, that the run can do
/// its work: the source is a readable file, the output's folder exists and can be written,
/// and an output that exists may be replaced (--force) or is a reason to skip the file
/// (--skip-existing). A refused file must not be handed to the engine, which would delete
/// its output first.
CPlannedFile PlanFile(const std::string& source, const CCliOptions& options);

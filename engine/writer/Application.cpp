/*
 * Creates the engine's own application as an ApplicationFactory target.
 */
#include "writer/Application.h"

std::unique_ptr<CApplication> StartApplication() { return std::make_unique<CApplication>(); }

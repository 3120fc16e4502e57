// The whole run of ZJQInvokerUtility: parse, check, wait, invoke, release, tear down.
#pragma once

#include "invoker/invoker_helper.h"

#include <string>
#include <vector>

// Runs one pass for the command-line `elements` (program name first); always answers 0.
int runInvokerUtility(const std::vector<std::string>& elements, const UpdaterEntryPoints& entryPoints);

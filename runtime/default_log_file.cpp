#include "runtime/default_log_file.h"

// Placeholder until the logging services land.
DefaultLogFile::DefaultLogFile() = default;
DefaultLogFile::~DefaultLogFile() = default;

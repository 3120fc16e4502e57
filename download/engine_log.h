// The download engine's log: the named logger "GDE" with its own UTF-16 target on "DLM.log" in
// "<temp folder>/VandrelApp/BXT/ZarvoDownload/", information level and up unless the target's
// marker files in the temp folder lower the threshold.
#pragma once

#include "runtime/vosk_logger.h"

#include <string>

// The process's engine log, made on first use. It lives until the process ends, so downloads that
// end while others still log never take it away from them.
vosk::Logger& engineLog();

// The folder of the engine's log file, with a trailing "/"; empty when there is no temp folder.
std::string engineLogFolder();

// `url` without its query, for log lines: a signed URL's query is a secret.
std::string urlForLog(const std::string& url);

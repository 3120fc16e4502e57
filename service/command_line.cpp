#include "service/command_line.h"

#include <strings.h>

ServiceCommand ParseServiceCommand(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return ServiceCommand::RunDispatcher;
  const char* argument = argv[1];
  if (*argument != '-' && *argument != '/') return ServiceCommand::RunDispatcher;
  const char* word = argument + 1;
  if (strcasecmp(word, "install") == 0) return ServiceCommand::Install;
  if (strcasecmp(word, "remove") == 0) return ServiceCommand::Remove;
  return ServiceCommand::Nothing;
}

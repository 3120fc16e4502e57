#include "service/command_line.h"

#include "runtime/system_helpers.h"

ServiceCommand ParseServiceCommand(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return ServiceCommand::RunDispatcher;
  const char* argument = argv[1];
  if (*argument != '-' && *argument != '/') return ServiceCommand::RunDispatcher;
  std::string word = argument + 1;
  if (EqualsIgnoreCase(word, "install")) return ServiceCommand::Install;
  if (EqualsIgnoreCase(word, "remove")) return ServiceCommand::Remove;
  return ServiceCommand::Nothing;
}

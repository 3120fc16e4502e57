// The program's action, chosen from its first argument alone.
#pragma once

enum class ServiceCommand {
  RunDispatcher,  // no argument, or one that starts with neither "-" nor "/"
  Install,        // "-install" or "/install", in any case
  Remove,         // "-remove" or "/remove", in any case
  Nothing,        // "-" or "/" followed by anything else
};

ServiceCommand ParseServiceCommand(int argc, char** argv);

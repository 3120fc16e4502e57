// The dispatcher path of the program: the service object and the service control dispatcher.
#pragma once

// Prints the usage, runs ZSWService under the dispatcher until it has stopped, and prints the error
// when the dispatcher cannot start (1063 for a start from a console).
void RunServiceDispatcher();

void PrintUsage();

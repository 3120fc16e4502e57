// zjq-show-record FILE: prints what the stand-in client or launcher recorded, readably: the program,
// its version, account, working folder and arguments, then each input file it was given with what it read.
#include "testpeers/client/standin_record.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zjq-show-record FILE\n");
    return 2;
  }
  std::vector<zjqstandin::Record> records = zjqstandin::readRecordFile(argv[1]);
  if (records.empty()) {
    std::fprintf(stderr, "zjq-show-record: no record in %s\n", argv[1]);
    return 1;
  }
  for (const zjqstandin::Record& record : records) {
    std::printf("  program: %s, version %s (uid %ld, gid %ld)\n  working folder: %s\n", record.program.c_str(),
                record.version.empty() ? "none" : record.version.c_str(), record.uid, record.gid, record.cwd.c_str());
    for (const std::string& argument : record.args) std::printf("  argument: %s\n", argument.c_str());
    for (const zjqstandin::InputFile& input : record.inputs) {
      if (!input.data) {
        std::printf("  %s %s: could not read it (%s)\n", input.option.c_str(), input.path.c_str(),
                    input.error.c_str());
        continue;
      }
      std::printf("  %s %s, as read by the program:\n", input.option.c_str(), input.path.c_str());
      std::printf("%s", input.data->c_str());
    }
  }
  return 0;
}

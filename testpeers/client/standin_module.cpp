// A small shared object that stands in for the client folder's other binaries (libraries and helper
// programs), so each can carry a version note and a signature like the real files.
extern "C" __attribute__((visibility("default"))) int zjqStandinModule() { return 0; }

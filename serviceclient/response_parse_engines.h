// The four response parse engines and the factory through which the check for update runs its engine.
#pragma once

#include "serviceclient/response_parse_engine.h"

#include <string>

// Engine types of createResponseParseEngine.
inline constexpr int kCFUEngine = 0;
inline constexpr int kDispatchServiceEngine = 3;
inline constexpr int kMEEngine = 5;
inline constexpr int kCCEngine = 6;

namespace CFUResponseParseEngineNS {
// Root "response"; fills a CFUResponseRecord.
class CFUResponseParseEngine : public ResponseParseEngine {
 public:
  int parse(const std::string& text, ResponseRecord* record) override;
};
}  // namespace CFUResponseParseEngineNS

namespace DispatchServiceResponseParseEngineNS {
// Root "response"; fills a DispatchServiceResponseRecord.
class DispatchServiceResponseParseEngine : public ResponseParseEngine {
 public:
  int parse(const std::string& text, ResponseRecord* record) override;
};
}  // namespace DispatchServiceResponseParseEngineNS

namespace MEResponseParseEngineNS {
// Root "MachineEventsResponse"; fills an MEResponseRecord.
class MEResponseParseEngine : public ResponseParseEngine {
 public:
  int parse(const std::string& text, ResponseRecord* record) override;
};
}  // namespace MEResponseParseEngineNS

namespace CCResponseParseEngineNS {
// Root "response"; appends one entry per "kdrApp" of "kdrApps" to a CCResponseRecord. The entries
// are read into one working entry, so an attribute an entry lacks keeps the previous entry's value.
class CCResponseParseEngine : public ResponseParseEngine {
 public:
  int parse(const std::string& text, ResponseRecord* record) override;
};
}  // namespace CCResponseParseEngineNS

// Runs the engine of `type` on `text` and `record`: its result, or kParseUnknownEngine for another type.
int createResponseParseEngine(int type, ResponseRecord* record, const std::string& text);

// What the vendor-service double answers, route by route. A scenario is a list of "key = value"
// lines (a file, or lines given on the command line; "#" starts a comment):
//   <route> = hang               the request is read and recorded, and never answered
//   <route> = <status> <body>    the answer's status and body, the body one of:
//       default                  the route's built-in document, sealed
//       seal:<file>              the file's document, sealed
//       plain:<text>             the text as it is: neither an envelope nor gzip
//       none                     no body
//   guid = <text>, replay = <text>   identifiers that sealed answers carry
//   package = <file>             served by GET at /packages/<file name>; in sealed documents
//                                "{package-url}" and "{package-sha1}" stand for its URL and SHA-1
// and "{service-url}" for the double's own "http(s)://127.0.0.1:PORT" (any other path answers 404).
// Routes: update, appevents, machineevents, clientconfiguration; each answers "200 default" unless
// told otherwise. A sealed document is encrypted under the request's key, and gzipped when the
// request was.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vendorservice {

struct Route {
  const char* name;
  const char* path;
  const char* defaultDocument;
};

// The routes, by request path; null for a path the service does not serve.
const Route* routeOfPath(std::string_view path);
const Route* routeNamed(std::string_view name);

struct Reply {
  enum class Body { Default, Sealed, Plain, None };
  bool hang = false;
  int status = 200;
  Body body = Body::Default;
  std::string text;  // the document of Sealed, the bytes of Plain
};

struct Scenario {
  std::map<std::string, Reply> replies;  // by route name
  std::optional<std::string> guid;
  std::optional<std::string> replay;
  std::string packagePath;

  const Reply& replyFor(const Route& route) const;
};

// Adds one line; false with the reason in `error`.
bool addScenarioLine(Scenario& scenario, std::string_view line, std::string& error);
bool readScenarioFile(Scenario& scenario, const std::string& path, std::string& error);

}  // namespace vendorservice

#include "testpeers/vendorservice/service_scenario.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vendorservice {
namespace {

// The documents the client's parse engines read: an update answer (with a location only when a
// package is served), the machine-events acknowledgement, one application of the client
// configuration, and an empty acknowledgement of in-app events.
constexpr Route kRoutes[] = {
    {"update", "/server/services/update/v1",
     "<response><update version=\"6.4.0.41\" location=\"{package-url}\" checksum=\"{package-sha1}\" "
     "service_update=\"false\" /><wait>86400</wait></response>"},
    {"appevents", "/server/services/consequence/appevents/v1", "<InAppEventsResponse />"},
    {"machineevents", "/server/services/machineevents/v1",
     "<MachineEventsResponse><wait>86400</wait><ProductLaunchEventResponse success=\"true\" />"
     "<InstallationStatusEventResponse success=\"true\" /></MachineEventsResponse>"},
    {"clientconfiguration", "/server/services/clientconfiguration/v1",
     "<response><kdrApps><kdrApp sapCode=\"ZJQ1\" appId=\"app-1\" initVersion=\"1.0.0\" /></kdrApps>"
     "<wait>86400</wait></response>"},
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool readWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool parseReply(std::string_view value, Reply& reply, std::string& error) {
  if (value == "hang") {
    reply.hang = true;
    return true;
  }
  std::size_t space = value.find(' ');
  std::string_view status = value.substr(0, space);
  std::string_view body = space == std::string_view::npos ? "" : trimmed(value.substr(space + 1));
  auto [end, failure] = std::from_chars(status.data(), status.data() + status.size(), reply.status);
  if (failure != std::errc() || end != status.data() + status.size() || reply.status < 100 || reply.status > 999) {
    error = "not a status: \"" + std::string(status) + "\"";
    return false;
  }
  if (body == "default") {
    reply.body = Reply::Body::Default;
  } else if (body == "none") {
    reply.body = Reply::Body::None;
  } else if (body.starts_with("plain:")) {
    reply.body = Reply::Body::Plain;
    reply.text = body.substr(6);
  } else if (body.starts_with("seal:")) {
    reply.body = Reply::Body::Sealed;
    std::string path(body.substr(5));
    if (!readWholeFile(path, reply.text)) {
      error = "cannot read the answer document " + path;
      return false;
    }
  } else {
    error = "not a body: \"" + std::string(body) + "\"";
    return false;
  }
  return true;
}

}  // namespace

const Route* routeOfPath(std::string_view path) {
  for (const Route& route : kRoutes)
    if (path == route.path) return &route;
  return nullptr;
}

const Route* routeNamed(std::string_view name) {
  for (const Route& route : kRoutes)
    if (name == route.name) return &route;
  return nullptr;
}

const Reply& Scenario::replyFor(const Route& route) const {
  static const Reply kDefault;
  auto found = replies.find(route.name);
  return found == replies.end() ? kDefault : found->second;
}

bool addScenarioLine(Scenario& scenario, std::string_view line, std::string& error) {
  line = trimmed(line.substr(0, line.find('#')));
  if (line.empty()) return true;
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    error = "a scenario line without \"=\": " + std::string(line);
    return false;
  }
  std::string key(trimmed(line.substr(0, equals)));
  std::string value(trimmed(line.substr(equals + 1)));
  if (key == "guid") {
    scenario.guid = value;
  } else if (key == "replay") {
    scenario.replay = value;
  } else if (key == "package") {
    scenario.packagePath = value;
  } else if (routeNamed(key)) {
    Reply reply;
    if (!parseReply(value, reply, error)) return false;
    scenario.replies[key] = reply;
  } else {
    error = "an unknown scenario key: " + key;
    return false;
  }
  return true;
}

bool readScenarioFile(Scenario& scenario, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the scenario " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line))
    if (!addScenarioLine(scenario, line, error)) return false;
  return true;
}

}  // namespace vendorservice

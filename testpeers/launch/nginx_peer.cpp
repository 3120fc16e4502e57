#include "testpeers/launch/nginx_peer.h"

#include <unistd.h>

#include <fstream>

namespace peers {
namespace {

void writeConfiguration(const std::string& path, const std::string& root, const std::string& work,
                        const std::string& limitRate, std::uint16_t port, const std::string& token) {
  std::ofstream out(path);
  out << "daemon off;\n"
         "master_process off;\n"
         "error_log " << work << "/error.log warn;\n"
         "pid " << work << "/nginx.pid;\n"
         "events { worker_connections 512; }\n"
         "http {\n"
         "  access_log " << work << "/access.log;\n"
         "  client_body_temp_path " << work << "/client_body;\n"
         "  proxy_temp_path " << work << "/proxy;\n"
         "  fastcgi_temp_path " << work << "/fastcgi;\n"
         "  uwsgi_temp_path " << work << "/uwsgi;\n"
         "  scgi_temp_path " << work << "/scgi;\n"
         "  default_type application/octet-stream;\n"
         "  sendfile on;\n"
         "  tcp_nopush on;\n"
         "  server {\n"
         "    listen 127.0.0.1:" << port << ";\n"
         "    root " << root << ";\n";
  if (!limitRate.empty()) out << "    limit_rate " << limitRate << ";\n";
  out << "    location = /.peer-token { return 200 \"" << token << "\"; }\n"
         "  }\n"
         "}\n";
}

}  // namespace

NginxPeer::NginxPeer(const std::string& root, const std::string& work, const std::string& limitRate) {
  std::string token = "nginx-" + std::to_string(getpid()) + "-" + work;
  std::string configuration = work + "/nginx.conf";
  ListeningPeerSpec spec;
  spec.commandFor = [=](std::uint16_t port) {
    writeConfiguration(configuration, root, work, limitRate, port, token);
    return std::vector<std::string>{"/usr/sbin/nginx", "-p", work, "-e", work + "/error.log", "-c", configuration};
  };
  spec.probe = "GET /.peer-token HTTP/1.0\r\n\r\n";
  spec.answeredByUs = [token](const std::string& answer) { return answer.ends_with(token); };
  spec.errorFile = work + "/nginx.stderr";
  peer_ = startListeningPeer(spec);
}

std::string NginxPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(peer_.port) + path;
}

}  // namespace peers

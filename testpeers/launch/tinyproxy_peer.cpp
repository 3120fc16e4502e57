#include "testpeers/launch/tinyproxy_peer.h"

#include "testpeers/vendorcrypto/service_envelope.h"

#include <fstream>

namespace peers {
namespace {

void writeConfiguration(const std::string& path, const std::string& work, std::uint16_t port,
                        const std::string& user, const std::string& password) {
  std::ofstream(path) << "Port " << port << "\n"
                      << "Listen 127.0.0.1\n"
                         "Timeout 60\n"
                         "MaxClients 64\n"
                         "LogLevel Info\n"
                         "LogFile \"" << work << "/tinyproxy.log\"\n"
                      << "PidFile \"" << work << "/tinyproxy.pid\"\n"
                      << "Allow 127.0.0.1\n"
                         "DisableViaHeader Yes\n"
                         "BasicAuth " << user << " " << password << "\n";
}

}  // namespace

TinyproxyPeer::TinyproxyPeer(const std::string& work, const std::string& user, const std::string& password)
    : work_(work) {
  std::string configuration = work + "/tinyproxy.conf";
  ListeningPeerSpec spec;
  spec.commandFor = [=](std::uint16_t port) {
    writeConfiguration(configuration, work, port, user, password);
    return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", configuration};
  };
  // Only this instance knows the credentials: another proxy on the port would answer 407.
  std::string text = user + ":" + password;
  vendorpeer::Bytes credentials(text.begin(), text.end());
  spec.probe = "GET http://127.0.0.1:1/ HTTP/1.0\r\nProxy-Authorization: Basic " + vendorpeer::base64(credentials) +
               "\r\n\r\n";
  spec.answeredByUs = [](const std::string& answer) {
    return answer.starts_with("HTTP/1.") && answer.find(" 407 ") == std::string::npos;
  };
  spec.errorFile = work + "/tinyproxy.stderr";
  peer_ = startListeningPeer(spec);
}

std::string TinyproxyPeer::log() const { return fileText(work_ + "/tinyproxy.log"); }

}  // namespace peers

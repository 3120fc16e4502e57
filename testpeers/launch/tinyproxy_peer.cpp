#include "testpeers/launch/tinyproxy_peer.h"

#include <fstream>

namespace peers {
namespace {

std::string base64(const std::string& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) value |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) value |= static_cast<unsigned char>(text[i + 2]);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(value >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[value & 63] : '=';
  }
  return out;
}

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
  spec.probe = "GET http://127.0.0.1:1/ HTTP/1.0\r\nProxy-Authorization: Basic " + base64(user + ":" + password) +
               "\r\n\r\n";
  spec.answeredByUs = [](const std::string& answer) {
    return answer.starts_with("HTTP/1.") && answer.find(" 407 ") == std::string::npos;
  };
  spec.errorFile = work + "/tinyproxy.stderr";
  peer_ = startListeningPeer(spec);
}

std::string TinyproxyPeer::log() const { return fileText(work_ + "/tinyproxy.log"); }

}  // namespace peers

// TLS identities for the fault server, made with the openssl tool: a test CA and a server
// certificate for 127.0.0.1 under it, one under it for another name, and a self-signed one.
#pragma once

#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/peer_process.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace zjqtest {

struct TestCertificates {
  std::string caFile;
  peers::TlsIdentity trusted;
  peers::TlsIdentity wrongName;
  peers::TlsIdentity selfSigned;
};

inline void runOpenssl(const std::string& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/openssl");
  peers::PeerProcess openssl(arguments, folder + "/openssl.stderr");
  if (openssl.wait(std::chrono::seconds(60)) != 0)
    throw std::runtime_error("openssl " + arguments[1] + " failed in " + folder);
}

inline std::vector<std::string> newKeyArguments(const std::string& key) {
  return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key};
}

// A key and a certificate signed by the CA, with `altNames` as its subjectAltName.
inline peers::TlsIdentity signedIdentity(const std::string& folder, const std::string& name, const std::string& altNames) {
  std::string base = folder + "/" + name;
  std::vector<std::string> request{"req", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altNames, "-out", base + ".csr"};
  for (const std::string& argument : newKeyArguments(base + ".key")) request.push_back(argument);
  runOpenssl(folder, request);
  runOpenssl(folder, {"x509", "-req", "-in", base + ".csr", "-CA", folder + "/ca.pem", "-CAkey", folder + "/ca.key",
                      "-CAcreateserial", "-days", "3", "-copy_extensions", "copy", "-out", base + ".pem"});
  return {base + ".pem", base + ".key"};
}

inline TestCertificates makeTestCertificates(const std::string& folder) {
  std::vector<std::string> ca{"req", "-x509", "-days", "3", "-subj", "/CN=zjq test CA", "-addext",
                              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                              "-out", folder + "/ca.pem"};
  for (const std::string& argument : newKeyArguments(folder + "/ca.key")) ca.push_back(argument);
  runOpenssl(folder, ca);
  std::vector<std::string> selfSigned{"req", "-x509", "-days", "3", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-out", folder + "/self.pem"};
  for (const std::string& argument : newKeyArguments(folder + "/self.key")) selfSigned.push_back(argument);
  runOpenssl(folder, selfSigned);
  return {folder + "/ca.pem", signedIdentity(folder, "trusted", "IP:127.0.0.1,DNS:localhost"),
          signedIdentity(folder, "elsewhere", "DNS:elsewhere.invalid"), {folder + "/self.pem", folder + "/self.key"}};
}

}  // namespace zjqtest

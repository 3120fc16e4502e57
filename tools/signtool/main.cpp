// zjq-signtool: makes test CAs, code-signing and time-stamping certificates, revocation lists, and
// files with an appended CMS signature (content, DER signature, 4-byte little-endian length, magic).
#include "tools/signtool/signtool.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const char kUsage[] = R"(usage: zjq-signtool <command> [options]

commands:
  make-cert   a new key and certificate; prints the serial number in hex
      --out-cert FILE --out-key FILE     PEM files to write
      --cn NAME [--org NAME] [--ou NAME] subject (at least one of them)
      --kind ca|codesign|timestamp|plain certificate profile (default codesign);
                                         plain has no extended key usage
      --issuer-cert FILE --issuer-key FILE
                                         the issuing CA; without them the certificate is
                                         self-signed (kind ca only)
      --not-before TIME --not-after TIME validity (default now-1d .. now+3650d)
      --crl-url URL                      a CRL distribution point (repeatable)
      --serial HEX                       serial number (default random)
      --key-type ec|rsa                  P-256 or RSA 2048 (default ec)
  make-crl    a revocation list signed by a CA
      --issuer-cert FILE --issuer-key FILE --out FILE
      --revoke-cert FILE                 revoke this certificate (repeatable)
      --revoke-serial HEX                revoke this serial number (repeatable)
      --this-update TIME --next-update TIME  (default now-1h .. now+30d)
      --pem                              write PEM instead of DER
  sign        appends a CMS signature to a copy of a file (an existing one is replaced)
      --in FILE --out FILE (may be the same) --cert FILE --key FILE
      --chain FILE                       another certificate to carry (repeatable)
      --program-name TEXT                opus information with this program name
      --opus-without-name                opus information without a program name
      --more-info URL                    the opus information's more-information link
                                         (without --program-name and --opus-without-name
                                         no opus information is added)
      --signing-time TIME                signed signing time (default now)
      --timestamp none|counter|rfc3161   PKCS #9 counter-signature 1.2.840.113549.1.9.6 or
                                         RFC 3161 token 1.3.6.1.4.1.311.3.3.1 (default none)
      --tsa-cert FILE --tsa-key FILE     the time-stamping certificate and key
      --timestamp-time TIME              the time-stamp's time (default the signing time)
      --timestamp-other-data             stamp other bytes than the signature (a time-stamp
                                         that does not verify)
  show        prints whether a file is signed, its content length and its signer
      --in FILE

TIME: now, now+N<d|h|m|s>, now-N<d|h|m|s>, or YYYY-MM-DDTHH:MM:SSZ
exit status: 0 done; 1 failed or a bad option (the reason on standard error); 2 no or unknown command
)";

struct Command {
  const char* name;
  std::function<int(const signtool::Options&)> run;
  std::vector<std::string> flags;
};

}  // namespace

int main(int argc, char** argv) {
  const Command commands[] = {
      {"make-cert", signtool::makeCertificate, {}},
      {"make-crl", signtool::makeRevocationList, {"pem"}},
      {"sign", signtool::signFile, {"opus-without-name", "timestamp-other-data"}},
      {"show", signtool::showFile, {}},
  };
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const Command& command : commands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(signtool::Options(argc, argv, 2, command.flags));
    } catch (const signtool::Failure& failure) {
      std::fprintf(stderr, "zjq-signtool %s: %s\n", command.name, failure.what());
      unsigned long error = ERR_get_error();
      if (error != 0) std::fprintf(stderr, "  OpenSSL: %s\n", ERR_error_string(error, nullptr));
      return 1;
    }
  }
  std::fprintf(stderr, "zjq-signtool: unknown command %s\n%s", argv[1], kUsage);
  return 2;
}

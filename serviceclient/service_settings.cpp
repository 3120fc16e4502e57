#include "serviceclient/service_settings.h"

#include "platform/files/settings.h"

#include <algorithm>
#include <string_view>

namespace {

// Placeholders: hosts that never resolve (".invalid" is reserved), an arbitrary IV, and moduli of
// keys whose private halves were discarded.
constexpr const char* kDefaultMainHost = "main-service.invalid";
constexpr const char* kDefaultEventHost = "event-service.invalid";
constexpr const char* kDefaultIv = "1b570195c390e9f030a616cae6d22eee";
constexpr const char* kDefaultServiceModulus =
    "98190e95767a0e3f7f229a5971c15959a74dee37b389cb385dd118a89241b81aa2ccdbed04afe3bd203a11aa5820926c"
    "7740d92383cca7e622897042b04201be3bbb9dbed6db44338d6415241066b4744ef4a9a8fd3ac136f175855b29fd8ab9"
    "42e79368b202b39b3691f492d5e7dcb189d153c4d93d02bbb0b2f4b66abea4ddc62175bf1df13e3bf637b2af35305d51"
    "a4ab31bc50c9daf0f945cc58d771ab5672e1cf463e71324ec693d6285cfe523ca24f5378ed0237ed9ca5a13ef3206592"
    "426fe50e3f6918f1e4b96166e8f7c76d6235bb9b890babc4d836a7a5d7648d836b407ade9b57839b86f3dae61d80a52b"
    "c6b880820618c62479e4df62a0453f6b";
constexpr const char* kDefaultDispatchModulus =
    "bc0ec467c995933220cf0f938f3f12a41b1ec60e1e54a8edb354cad57858a25bdd5c0ba4869749f8979030171d48f0b9"
    "8ebfadb359a7a4f457cfe2c4ef2b3e5725c561e1ece613f27128e118b2a6cf332353e777388214195ee28f3725d263da"
    "b3fd074d7b56db3f474a9f33f9718c08ed7982d410a4b8a034d9f1563911ee6bc4df94bfbb97067b700006e8117e1229"
    "218647b749d10aa207f8816dc394a53ee2d3bc45889ba6249aba5ef267410bb1c37964c5578025b526c71ed540c88ffe"
    "0b38ac14606120c4f50d9984cc73defbb91a4af8899f10a4bba95be55388c7878ef84360adc256e67793dfb33d42b760"
    "51fc76a6781f0c21615b8614eacd5513";

constexpr std::size_t kModulusDigits = 512;
constexpr std::int64_t kDefaultReceiveTimeoutMs = 30000;

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// The digits of `text` without a leading "0x", when it is exactly `count` hexadecimal digits.
std::optional<std::string_view> hexDigits(std::string_view text, std::size_t count) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.size() != count) return std::nullopt;
  for (char digit : text)
    if (hexValue(digit) < 0) return std::nullopt;
  return text;
}

std::vector<std::uint8_t> bytesOfDigits(std::string_view digits) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1])));
  return bytes;
}

}  // namespace

std::string mainServiceHost() { return platform::settingText("serviceClient.mainHost", kDefaultMainHost); }

std::string eventServiceHost() { return platform::settingText("serviceClient.eventHost", kDefaultEventHost); }

std::optional<EnvelopeIv> envelopeInitialisationVector() {
  std::string text = platform::settingText("serviceClient.initialisationVector", kDefaultIv);
  std::optional<std::string_view> digits = hexDigits(text, 2 * sizeof(EnvelopeIv));
  if (!digits) return std::nullopt;
  std::vector<std::uint8_t> bytes = bytesOfDigits(*digits);
  EnvelopeIv iv{};
  std::copy(bytes.begin(), bytes.end(), iv.begin());
  return iv;
}

std::string servicePublicKeyModulusText() {
  std::string text = platform::settingText("serviceClient.servicePublicKeyModulus", kDefaultServiceModulus);
  std::optional<std::string_view> digits = hexDigits(text, kModulusDigits);
  return digits ? "0x" + std::string(*digits) : std::string();
}

std::optional<std::vector<std::uint8_t>> dispatchVerificationKeyModulus() {
  std::string text =
      platform::settingText("serviceClient.dispatchVerificationKeyModulus", kDefaultDispatchModulus);
  std::optional<std::string_view> digits = hexDigits(text, kModulusDigits);
  if (!digits) return std::nullopt;
  return bytesOfDigits(*digits);
}

std::chrono::milliseconds defaultReceiveTimeout() {
  return std::chrono::milliseconds(
      std::max<std::int64_t>(platform::settingInteger("serviceClient.receiveTimeoutMs", kDefaultReceiveTimeoutMs), 0));
}

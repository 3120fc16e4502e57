#include "serviceclient/message.h"

namespace zarvo_tyx {

Message::Message(std::string baseUrl, std::string extensionUrl, std::string body, const ProxyDetails& proxy)
    : baseUrl_(std::move(baseUrl)), extensionUrl_(std::move(extensionUrl)), body_(std::move(body)), proxy_(&proxy) {}

Message::~Message() = default;

}  // namespace zarvo_tyx

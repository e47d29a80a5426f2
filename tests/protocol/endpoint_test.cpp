#include "protocol/model/endpoint.h"

#include <gtest/gtest.h>

namespace bexel {
namespace {

TEST(Endpoint, ConstantsAreSound) {
    EXPECT_FALSE(validateEndpoint(kDefaultEndpoint));
    EXPECT_TRUE(std::string_view(kDefaultEndpoint).ends_with("/v1/ws"));
    EXPECT_TRUE(std::string_view(kFormerEndpoint).ends_with("/bexel/v1/ws"));
    EXPECT_NE(kDefaultEndpoint, kFormerEndpoint);
}

TEST(Endpoint, AcceptsWssWithHost) {
    for (const char* text : {"wss://relay.example.org", "wss://relay.example.org:8443",
                             "wss://relay.example.org/v1/ws", "WSS://relay.example.org/v1/ws",
                             "wss://127.0.0.1:9443/v1/ws", "wss://[::1]:9443/"}) {
        EXPECT_EQ(validateEndpoint(text), std::nullopt) << text;
    }
}

TEST(Endpoint, RejectsEverythingElseWithTheOneMessage) {
    for (const char* text :
         {"ws://relay.example.org/v1/ws", "https://relay.example.org/v1/ws",
          "wss://user:pass@relay.example.org/v1/ws", "wss://user@relay.example.org/v1/ws",
          "wss://relay.example.org/v1/ws?", "wss://relay.example.org/v1/ws?a=1",
          "wss://relay.example.org/v1/ws#", "wss://relay.example.org/v1/ws#x", "wss:///v1/ws",
          "wss:/v1/ws", " wss://relay.example.org/v1/ws", "relay.example.org", "", "wss://a b/"}) {
        const auto error = validateEndpoint(text);
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_EQ(*error, "Нужен адрес wss:// без пароля, параметров и фрагмента");
    }
}

}  // namespace
}  // namespace bexel

/*
 * Hashes the code with OpenSSL's EVP_Digest and spells the digest in lower-case hex.
 */
#include "relay/group_key.h"

#include <openssl/evp.h>

namespace bexel::relay {

std::string groupKey(std::string_view code) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(code.data(), code.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    key.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first: 0xa7 gives "a" then "7", so 32 bytes
        // give 64 characters.
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 15];
    }
    return key;
}

}  // namespace bexel::relay

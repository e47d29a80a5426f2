#pragma once

#include <memory>
#include <string>

namespace bexel::relay {

// An outgoing message, encoded once and shared by every connection that sends it.
using SharedText = std::shared_ptr<const std::string>;

}  // namespace bexel::relay

#pragma once

#include "state/group_link.h"

namespace bexel {

class SyncClient;

// The group link on the real SyncClient, which trusts the CA file named by BEXEL_CA_FILE on top
// of the system's roots.
GroupLinkFactory syncClientLinks();

// The SyncClient behind a link made by syncClientLinks(), for the screens that show its status;
// nothing for other links.
SyncClient* syncClientOf(GroupLink& link);

}  // namespace bexel

#include "tray/tray_presence.h"

namespace bexel {

// Elsewhere the tray is the system's own and stays for the whole session.
std::unique_ptr<TrayPresence> TrayPresence::create() {
    return std::make_unique<TrayPresence>();
}

}  // namespace bexel

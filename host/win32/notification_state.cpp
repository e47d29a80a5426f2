#include "notification_state.h"

namespace bexel {

bool FullscreenInFront(QUERY_USER_NOTIFICATION_STATE state) {
    switch (state) {
        case QUNS_BUSY:
        case QUNS_RUNNING_D3D_FULL_SCREEN:
        case QUNS_PRESENTATION_MODE:
            return true;
        default:
            return false;
    }
}

bool FullscreenInFront(NotificationStateQuery query) {
    QUERY_USER_NOTIFICATION_STATE state{};
    return SUCCEEDED(query(&state)) && FullscreenInFront(state);
}

}  // namespace bexel

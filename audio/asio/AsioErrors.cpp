/*
 * A single switch turns driver errors into protocol status codes, so that the manager's methods
 * can return them directly.
 */
#include "audio/asio/AsioErrors.h"

int mapAsioError(platform::ASIOError error) {
    using namespace platform;
    switch (error) {
    case ASE_OK:
    case ASE_SUCCESS: return 0;
    case ASE_NotPresent: return status::kAsioNotPresent;
    case ASE_HWMalfunction: return status::kAsioHardwareMalfunction;
    case ASE_InvalidParameter: return status::kAsioInvalidParameter;
    case ASE_InvalidMode: return status::kAsioInvalidMode;
    case ASE_NoClock: return status::kAsioNoClock;
    case ASE_NoMemory: return status::kAsioNoMemory;
    case ASE_SPNotAdvancing: return status::kAsioNotAdvancing;
    // Codes without a case of their own share one status, so an unexpected driver value is not
    // taken for success.
    default: return status::kAsioOtherError;
    }
}

#include "AsioErrors.h"

int mapAsioError(platform::ASIOError error) {
    using namespace platform;
    switch (error) {
    case ASE_OK:
    case ASE_SUCCESS: return 0;
    case ASE_NotPresent: return asio_status::kNotPresent;
    case ASE_HWMalfunction: return asio_status::kHardwareMalfunction;
    case ASE_InvalidParameter: return asio_status::kInvalidParameter;
    case ASE_InvalidMode: return asio_status::kInvalidMode;
    case ASE_NoClock: return asio_status::kNoClock;
    case ASE_NoMemory: return asio_status::kNoMemory;
    case ASE_SPNotAdvancing: return asio_status::kNotAdvancing;
    default: return asio_status::kOtherError;
    }
}

#pragma once
#include "XvfbServer.h"

namespace uitest {

// The X server the desktop tests draw on.
extern testsupport::XvfbServer* desktop;

}  // namespace uitest

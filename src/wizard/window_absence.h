// Why the wizard's window cannot be shown, for the run log.
#pragma once

#include <string>

#include "platform/graphical_session.h"

namespace parlevox {

// The reason in the run log's words ("no display", "the window system cannot
// be loaded [libgtk-3.so.0: cannot open shared object file: ...]"); empty
// for an open session.
std::string WindowAbsenceReason(GraphicalSession session);

}  // namespace parlevox

#pragma once
// A picture of a session: the game's steps as labels, a band per mode, both triggers' forces over
// time and the light bar as a strip of the colours the pad showed.

#include <string>
#include <string_view>

#include "session.hpp"

namespace session {

std::string render_svg(const Session& session, std::string_view title);

}  // namespace session

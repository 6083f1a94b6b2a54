// What a program in a web page tells the page (web_replay_present.cpp).
#pragma once

namespace web_page {
// The run is over, with this status: the page offers what it made.
void ended(int status);
}  // namespace web_page

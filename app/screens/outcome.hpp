// How a step of the main loop ends: the loop goes on to the next step, starts
// again with the table choice, or ends at the closing banner.
#pragma once

namespace app {

enum class Outcome { go_on, start_again, end_program };

}  // namespace app

// What the matchers share inside the replace program: the pattern matcher's
// maker, which matchers.cpp hands the pattern way to.
#pragma once

#include <memory>

#include "app/job/matchers.hpp"

namespace app {

std::unique_ptr<Matcher> make_pattern_matcher(const MatchWays& ways, const rt::CodePage& page);

}  // namespace app

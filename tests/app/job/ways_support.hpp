// The four ways of matching, each by the letter its test tables name it by:
// p plain, i ignore case, w whole words, E pattern.
#pragma once

#include <string_view>

#include "app/job/matchers.hpp"

namespace apptest {

struct NamedWay {
  char name;
  app::MatchWays ways;
};

inline constexpr NamedWay four_ways[] = {
    {'p', {}}, {'i', {.ignore_case = true}}, {'w', {.whole_words = true}}, {'E', {.pattern = true}}};

// Whether a case's letters ("piw") name this way.
inline bool names_way(std::string_view letters, const NamedWay& way) {
  return letters.find(way.name) != std::string_view::npos;
}

}  // namespace apptest

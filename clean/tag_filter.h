#pragma once

#include <array>
#include <string_view>

#include "clean/piece.h"

// Words whose presence marks a piece of a description as a group tag, and
// words whose presence keeps a piece whatever else it holds. Upper case; the
// two-part names have exactly one space between their parts.
inline constexpr std::array<std::string_view, 8> strip_words = {
    "COURIER", "MOTH", "IRONCRANE", "PASSED", "DISTRIB", "TRADE", ".:.", "OLD ANVILS"};
inline constexpr std::array<std::string_view, 2> keep_words = {"RED MARSH", "DEEP WAVE"};

// True when the piece is a tag to be left out: it holds a strip word and no
// keep word, matched anywhere, ASCII letters without regard to case.
bool is_soiled(const str80& piece);

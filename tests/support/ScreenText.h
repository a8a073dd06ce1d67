#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/TextScreen.h"

// A run of text expected on the screen from a row and column, in one attribute.
struct ScreenText {
  int row;
  int col;
  std::string text;
  std::uint8_t attr;
};

// Checks every cell of each run: its glyph and its attribute.
void ExpectScreenText(const TextScreen& screen, std::initializer_list<ScreenText> runs);

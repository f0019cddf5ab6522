#pragma once

namespace tav {

// The 24 colour roles every painter uses; filled by ApplyColorScheme from the
// scheme number (0 Mono, 1 Color1, 2 Color2).
struct ColorScheme {
  int screenBg = 1, barBg = 4, boxBg = 7;
  int blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, white = 7, grey = 8;
  int lightBlue = 9, lightGreen = 10, lightCyan = 11, lightRed = 12, lightMagenta = 13,
      yellow = 14, brightWhite = 15;
  int boxFg = 1, dimFg = 7, statsFg = 10, paneFg = 11, textFg = 14, helpFg = 15;
};

}  // namespace tav

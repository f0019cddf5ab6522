#pragma once

namespace tav {

// The colour roles every painter uses; filled by SchemeColors from the scheme
// number (0 Mono, 1 Color1, 2 Color2). Painters ask for a role and never for
// the scheme: where the schemes differ beyond the colour values, the
// difference is a role of its own here.
struct ColorScheme {
  // The colour values (Mono collapses them, see SchemeColors).
  int screenBg = 1, barBg = 4, boxBg = 7;
  int blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, white = 7, grey = 8;
  int lightBlue = 9, lightGreen = 10, lightCyan = 11, lightRed = 12, lightMagenta = 13,
      yellow = 14, brightWhite = 15;
  int boxFg = 1, dimFg = 7, statsFg = 10, paneFg = 11, textFg = 14, helpFg = 15;

  // Roles that differ per scheme (the table in SchemeColors).
  int barFg = 15;       // text on the highlight bar, of a field being edited
  int barHotFg = 11;    // a label or hot letter on the highlight bar that keeps its colour
  int whiteBarFg = 1;   // text on the white (helpFg) highlight of the search menu
  int editFg = -1;      // the field editor's own text colour on barBg; -1 keeps the caller's
  int stripFg = 15;     // the text strip of the prompt box
  int stripBg = 4;      // ... and of the prompt and message boxes
  int valueFg = 15;     // the record screen's values
  int valueBg = 1;      // ... their areas (black in Color2), the shadows over them
  int titleBg = 1;      // the title row's text and the record numbers
  int legendHotFg = 11, legendFg = 14, legendBg = 1;  // the command legend
  int greyedFg = 7, greyedBg = 1;                     // legend items restore mode greys
  int keyLabelFg = 1, keyLabelBg = 7;                 // the key labels editor's labels
  int keyDescFg = 15, keyDescBg = 2;   // the keys editor's description line
  int keyCursorBg = 4;                 // ... its cursor on the key string
  int keyNameFg = 0;                   // ... the key's description on keyDescBg
  int listFg = 14, listBg = 1, listHiFg = 15, listHiBg = 4, listGapBg = 1;  // the user list
  bool shadowCorner = true;  // a box's shadow starts with "▄" at its top right
  // The value areas are black: shadows and boxes over them keep their cells
  // and the few cells beside them that the other schemes blank.
  bool darkValueAreas = false;
};

}  // namespace tav

#pragma once
// What the toolkit works with: the devices, the colour roles of the scheme
// in force and the settings it reads. The application derives from it; the
// toolkit never sees more of the application than this.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "screen/color_scheme.h"
#include "startup/config_state.h"

namespace tav {

class Ui {
 public:
  Ui(Console& c, Keyboard& k, Clock& cl, ColorScheme& roles, const ConfigSettings& cfg)
      : con(c), kb(k), clock(cl), colors(roles), settings(cfg) {}
  virtual ~Ui() = default;
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Console& con;
  Keyboard& kb;
  Clock& clock;
  ColorScheme& colors;             // the roles every painter asks for
  const ConfigSettings& settings;  // scheme number, date format, sound

  // What lies under the toolkit's boxes belongs to whoever shows them: when
  // a box closes, the toolkit asks for exactly that to be painted again.
  // Under a question box (rows 13-16):
  virtual void RepaintUnderPrompt() {}
  // Under the message box (rows 17-21):
  virtual void RepaintUnderMessage() {}
};

}  // namespace tav

#pragma once
// Key values of the extended keys as the keyboard hands them over, for the
// scripts of screen tests.
#include <string>

#include "platform/keyboard.h"

namespace tav::test {

inline const std::string kUp = key::Ext(key::kUp), kDown = key::Ext(key::kDown),
                         kLeft = key::Ext(key::kLeft), kRight = key::Ext(key::kRight),
                         kHome = key::Ext(key::kHome), kEnd = key::Ext(key::kEnd),
                         kPgUp = key::Ext(key::kPgUp), kPgDn = key::Ext(key::kPgDn),
                         kDel = key::Ext(key::kDel), kShiftTab = key::Ext(key::kShiftTab);

}  // namespace tav::test

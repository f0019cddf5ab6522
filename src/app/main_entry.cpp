#include "app/main_entry.h"

namespace tav {
int MainEntry(int, char**) { return 0; }
}  // namespace tav

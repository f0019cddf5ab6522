#include "browser/browser_entry.h"

namespace tav {
void RunBrowser(App&) {}
}  // namespace tav

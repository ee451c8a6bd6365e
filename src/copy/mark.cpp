#include "copy/mark.h"

#include <cstdlib>

#include "core/sched.h"
#include "windows/window.h"

void FreePaster(Paster* pa) {
  if (!pa) return;
  std::free(pa->paste_text);
  pa->paste_text = nullptr;
  pa->next_byte = nullptr;
  pa->bytes_left = 0;
  pa->target_layer = nullptr;
  evdeq(&pa->slow_event);
}

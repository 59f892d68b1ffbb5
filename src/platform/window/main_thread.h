// Handing work to the GTK main thread, and the main window for dialogs.
#pragma once

#include <functional>

#include <gtk/gtk.h>

namespace kovalo::platform::window_detail {

// Queued behind everything queued before it (idle priority, FIFO), so that
// events reach the page in the order they were sent.
void post_to_main(std::function<void()> work);
bool on_main_thread();

// The shell's main window once it exists, else null.
GtkWindow* main_window();
void set_main_window(GtkWindow* window);

}  // namespace kovalo::platform::window_detail

#pragma once

// The splash window drawn natively with GTK alone: what the launcher shows
// while WebKit loads, and what stays beneath the splash web view until the
// page's own first frame covers it.

#include <gtk/gtk.h>

#include "platform/gtk/splash/splash_look.h"

namespace zv::platform::gtk::splash {

struct FrameColours {
  Rgba ink = INK;
  Rgba bullseye = BULLSEYE;
  Rgba faint = FAINT;
};

// The line height the page's wordmark gets from the fonts of this machine.
double wordmark_line_height(PangoContext* context);

// Paints the page's first frame over a surface of the given logical size.
void paint_frame(cairo_t* cr, int width, int height, double wordmark_line_height,
                 const FrameColours& colours = {});

// Creates the splash window with the page's first frame as its content, maps
// it and returns once that frame is on screen (or a bounded wait ran out).
// GTK must be initialised. The window draws its frame for as long as it
// lives, beneath whatever child it is given later.
GtkWidget* open_window();

} // namespace zv::platform::gtk::splash

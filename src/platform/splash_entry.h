#pragma once

// The boundary between the launcher and the small splash library it loads
// before the shell library: GTK only, no WebKit, so the splash window is on
// screen at toolkit speed while WebKit is still loading. Plain C types only.

extern "C" {

// Opens the display, creates the splash window with the splash page's first
// frame drawn natively, maps it and returns once it has painted. Returns the
// window (a GtkWindow, opaque here) for the shell library to adopt, or null
// when no window could be shown; the shell then creates its own.
void* zv_splash_open();

using ZvSplashOpen = void* (*)();
}

inline constexpr char ZV_SPLASH_LIBRARY[] = "libduvidozad-splash.so";
inline constexpr char ZV_SPLASH_ENTRY[] = "zv_splash_open";

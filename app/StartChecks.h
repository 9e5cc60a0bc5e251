#pragma once

// What the program settles before Qt's platform is up, so that a start says only what
// the user needs to hear.

// Where the session names no runtime folder, names the one Qt would fall back to (made
// private to the user as Qt makes it), so that Qt does not warn of it at every use.
void EnsureRuntimeFolder();

// Without a display the window cannot open. Says so on stderr, in our words and once,
// and ends the process with status 1: at once when the environment names no display for
// the platform Qt will use, else when that platform fails to start. Call before the
// application object is made, and DisplayIsUp once it has been.
void RefuseStartWithoutDisplay(const char* program);
void DisplayIsUp();

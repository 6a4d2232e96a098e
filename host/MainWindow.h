// The host's main window: the loaded plug-ins, the host's lines, a menu of add-on entries, About and
// Configure per plug-in, and the Pause switch.
#pragma once

class THostApp;

// Shows the window and runs the message loop until it is closed.
int RunMainWindow(THostApp &app);

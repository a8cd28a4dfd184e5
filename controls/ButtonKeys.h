#pragma once

// Keyboard use of command buttons as on the platform the program comes from: Enter (the main
// one or the keypad's) presses the command button (a push button or a picture button) that has
// the focus, in every window, as Space does. Enter anywhere else is left as it is; in a text box it presses no button.
//
// One filter for the whole application, installed once at start-up before the first window;
// installing it again changes nothing.
void InstallButtonKeys();

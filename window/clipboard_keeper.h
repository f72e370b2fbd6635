// The text copied last stays pasteable after the program ends. On X11 the
// clipboard's content lives in the program that copied it; a clipboard
// manager, where one runs, takes it over when Qt closes, and otherwise it
// would be gone with the window. Then a small process of our own keeps
// serving it, as clipboard tools do, until another program takes the
// clipboard or the X server ends.
#pragma once

// Call after the window has closed, while the application object still
// exists. Does nothing when the program does not own the clipboard, when a
// clipboard manager runs, or away from X11. Returns once the keeper serves
// the text (or could not start; the text is then lost, as before).
void keepClipboardAfterExit();

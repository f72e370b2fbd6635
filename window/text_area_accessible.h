// What a screen reader sees of the text area: an editable multi-line text
// with its characters, caret and selection, through Qt's accessible text
// interfaces (on Linux, AT-SPI). Offsets there count UTF-16 units, as Qt's
// strings do; the area converts them to its byte positions.
#pragma once

// Makes Qt describe every text area through those interfaces. Called by
// the text area; once is enough.
void installTextAreaAccessibility();

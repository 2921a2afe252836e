#pragma once
// Caret and selection on a laid-out text, for text input: a caret stands
// between characters (grapheme clusters), never inside one, and moves by
// whole characters, logically (forward and back in the string) or visually
// (left and right on the screen, which in right-to-left text is backwards
// in the string).
//
// A caret is the index of the code point it stands before, from 0 to the
// layout's characterCount (after the last one); every function returns the
// start of a character or characterCount.
#include <vector>

#include "platform/ui/text/text_generator.h"

namespace gs::text {

struct CaretPlace {
    float x = 0;       // its horizontal position
    float top = 0;     // the top of its line
    float height = 0;  // its line's height
    int line = 0;
};

// The start of the character that holds code point `index` (clamped to the
// text).
int SnapCaret(const TextLayout& layout, int index);
// One character forward (`step` > 0) or back (`step` < 0) in the string.
int MoveCaretLogically(const TextLayout& layout, int caret, int step);
// One character to the right (`step` > 0) or left (`step` < 0) on screen,
// on the caret's line; past the end of the line, to the next or previous
// line in the string.
int MoveCaretVisually(const TextLayout& layout, int caret, int step);
// Where the caret is drawn.
CaretPlace CaretPosition(const TextLayout& layout, int caret);
// The caret nearest to a point in the layout's space.
int CaretFromPoint(const TextLayout& layout, float x, float y);

struct SelectionBox {
    float left = 0, right = 0, top = 0, height = 0;
};
// The boxes that cover the characters between two carets, one per visual
// stretch of adjacent characters on each line (a mixed-direction selection
// can take several boxes on one line).
std::vector<SelectionBox> SelectionBoxes(const TextLayout& layout, int from, int to);

}  // namespace gs::text

#pragma once

class QMessageBox;

// The message boxes of the agent (sign-out question, About, alerts) as the
// window manager shows them: titled with the product's name instead of the
// program's file name, and wide enough for their text and their title.
// Qt sizes a message box by its first text alone, so a short question over
// a long informative text came out as a narrow box of many short lines with
// a title cut to its ends. Call once the texts are set, before showing.
namespace halvora::DialogFit {

// Sets the title "Halvora" and gives the texts the width of their longest
// line, within bounds: at least room for the title bar, at most a width that
// reads in a glance (longer texts wrap).
void apply(QMessageBox& box);

}  // namespace halvora::DialogFit

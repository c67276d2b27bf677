#pragma once

#include <QString>

#include <string>

namespace mornbell::mail {

// A text from mail for an item or a label that shows plain text: control
// characters and the characters that reorder text made visible.
QString ShownText(const std::string& utf8);

// A tooltip that shows `text` as it is. Tooltips read markup whenever a text
// looks like it, so the text is escaped into markup of its own, which keeps
// every character and loads nothing.
QString PlainToolTip(const QString& text);

} // namespace mornbell::mail

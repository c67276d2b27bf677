#pragma once

#include <string>
#include <string_view>

namespace mornbell::mail {

// A text from mail as one line of a list, label or tooltip shows it: control
// characters become U+FFFD, and the characters that reorder text (the
// bidirectional embeddings, overrides, isolates and marks) are written out
// as "[U+202E]", so a name like "invoice<U+202E>txt.exe" cannot pass for
// "invoiceexe.txt". Bytes that are not UTF-8 are kept for the widget edge
// to replace.
std::string VisibleText(std::string_view utf8);

} // namespace mornbell::mail

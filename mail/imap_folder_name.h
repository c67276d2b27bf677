#pragma once

#include <string>
#include <string_view>

namespace mornbell::mail {

// IMAP folder names travel in the modified UTF-7 of mailbox names: ASCII
// letters as they are, "&" as "&-", everything else as "&" + base64 (with
// "," for "/") of its UTF-16 + "-".

// The name as the server knows it, from the UTF-8 a user typed. False
// (and nothing written) for text that is not UTF-8.
bool EncodeImapFolderName(std::string_view utf8, std::string& out);

// The UTF-8 of a name as the server sent it. False for a name that is not
// well-formed (a stray "&", a bad base64 run, an ASCII letter or a lone
// surrogate encoded, bits left over).
bool DecodeImapFolderName(std::string_view encoded, std::string& out);

} // namespace mornbell::mail

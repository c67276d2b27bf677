#pragma once

#include <string>

namespace mornbell::mail {

// The log names of the two reply forms, in HTML_files.
inline constexpr const char* kAutoResponderLogName = "auto_responder.log";
inline constexpr const char* kReplyFilterLogName = "auto_reply_filter.log";

// True when `key` is already in the log at `path` (the concatenation of keys
// that each end in CR LF); otherwise appends it (creating the log) and
// returns false. A key that is empty counts as found: a message without
// Message-ID is never answered or forwarded. A log that cannot be written
// counts as found too, so that nothing is sent twice on a full disk.
//
// What each log holds is kept in memory between calls and read again only
// from where it grew, so a large log is not read whole for every message;
// one lock serves all logs, also when several copies of the program append.
bool KeyLogged(const std::string& path, const std::string& key);

// AnsweredBefore: the same for a message's header block and a log name in
// the HTML_files folder of `dataFolder`.
bool AnsweredBefore(const std::string& headers, const std::string& dataFolder,
                    const std::string& logName);

// The HTML_files folder of the data folder, spelt as it is on disk.
std::string HtmlFilesFolder(const std::string& dataFolder);

} // namespace mornbell::mail

/*
 * Plays arbitrary bytes through the folder name codec and then through the reply reader, as a
 * session would. Each outer pass uses a fresh reader for one reply: lines go in until the reader
 * asks for a literal, finishes or stops, and a finished reply is parsed and checked against the
 * bytes it consumed. A pass takes at least one byte, so the loop ends.
 */
#include "mail/imap_folder_name.h"
#include "mail/imap_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace mornbell::mail;

namespace {

// Adds up the text held in a value and, by recursion, in its nested items: a list of "ab" and a
// list holding "c" counts 3.
size_t Bytes(const ImapValue& v) {
    size_t n = v.text.size();
    for (const ImapValue& item : v.items) {
        n += Bytes(item);
    }
    return n;
}

} // namespace

// The input is what a server sends: replies one after the other, lines
// with literals between them, read the way the session reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A folder name as a server would send it: what decodes encodes back
    // to the same name.
    std::string name;
    std::string wire;
    if (DecodeImapFolderName(input, name) && (!EncodeImapFolderName(name, wire) || wire != input)) {
        std::abort();
    }
    // Small enough that inputs pass it.
    const size_t maxBytes = 2048;
    size_t pos = 0;
    while (pos < input.size()) {
        ImapReplyReader reader(maxBytes);
        ImapReplyReader::Step step = ImapReplyReader::Step::NeedLine;
        size_t start = pos;
        while (step == ImapReplyReader::Step::NeedLine && pos < input.size()) {
            size_t nl = input.find('\n', pos);
            std::string_view line =
                input.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            pos = nl == std::string_view::npos ? input.size() : nl + 1;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            step = reader.TakeLine(line);
            if (step == ImapReplyReader::Step::NeedLiteral) {
                size_t n = reader.LiteralSize();
                // Checked before the literal's bytes are appended: a size that is merely announced
                // must not make the buffer reserve that much memory.
                if (n > maxBytes || reader.LiteralBuffer().capacity() > kImapReserveBytes + 64) {
                    std::abort();
                }
                // The input ends inside the literal. Going on would append fewer bytes than
                // announced and still report the literal as done.
                if (input.size() - pos < n) {
                    return 0;
                }
                reader.LiteralBuffer().append(input.substr(pos, n));
                pos += n;
                step = reader.LiteralDone();
            }
        }
        if (step != ImapReplyReader::Step::Done) {
            return 0;
        }
        ImapReply reply;
        std::string error;
        if (reader.Parse(reply, error)) {
            size_t total =
                reply.tag.size() + reply.name.size() + reply.code.size() + reply.text.size();
            for (const ImapValue& v : reply.values) {
                total += Bytes(v);
                FetchItem(v, "UID");
            }
            // Parsed text cannot outgrow its source: a reply read from 9 bytes, line end included,
            // may hold at most 9 bytes of text across its fields and values.
            if (total > pos - start) {
                std::abort();
            }
            if (reply.kind == ImapReply::Kind::Tagged && (reply.tag.empty() || !reply.IsStatus())) {
                std::abort();
            }
        }
        uint32_t number = 0;
        ParseImapNumber(reply.text, number);
        std::string quoted;
        QuoteImapString(reply.text, quoted);
    }
    return 0;
}

#include "mail/message_record.h"
#include "mail/spam_filter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mornbell::mail;

// A filter file from disk: whatever reads (whole or in part) writes out as
// a whole filter that reads back to the same bytes, and matching it against
// a message made of the same bytes ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CSpamFilter filter;
    filter.Deserialize(bytes);
    std::string written = filter.Serialize();
    CSpamFilter again;
    if (!again.Deserialize(written) || again.Serialize() != written) {
        std::abort();
    }
    MessageRecord record;
    record.m_strSubject = std::string(bytes.substr(0, size / 2));
    record.m_strSender = std::string(bytes.substr(size / 2));
    record.m_strHeaders = "Subject: " + record.m_strSubject + "\r\n";
    record.m_strBody = record.m_strSender;
    FilterMatches(filter, record, DecodedBodyText(record));
    FilterActiveAt(filter, static_cast<std::time_t>(size) * 7919);
    FilterOptions options;
    filter.CopyOptionsTo(options);
    return 0;
}

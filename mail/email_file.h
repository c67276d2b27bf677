#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mornbell::mail {

// One message kept in a local folder: a ".zq_mail" file holding this
// record in the archive encoding.
class CEmailFile {
public:
    static constexpr uint32_t kVersion = 1;
    // Larger files are not taken for messages (and are never read whole).
    static constexpr size_t kMaxFileSize = size_t(1) << 30;

    uint32_t m_nVersion = kVersion;
    bool m_bSpam = false;
    int32_t m_tStored = 0;    // seconds since 1970 UTC
    std::string m_strMessage; // header block, blank line, body; any bytes
    std::string m_strAccountName;
    std::string m_strAccountAddress;

    std::string Serialize() const;
    // False when the bytes are not a whole record of a known version.
    bool Deserialize(std::string_view bytes);
    bool Read(const std::string& path);
};

} // namespace mornbell::mail

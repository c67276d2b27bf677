/*
 * Turns a stored message into archive bytes and back. Both directions must handle the fields in
 * the same order, because the values are read by position.
 */
#include "mail/email_file.h"

#include "common/archive.h"
#include "common/atomic_file.h"

namespace mornbell::mail {

std::string CEmailFile::Serialize() const {
    ArchiveWriter w;
    w.U32(m_nVersion);
    w.U32(m_bSpam ? 1 : 0);
    w.I32(m_tStored);
    w.Text(m_strMessage);
    w.Text(m_strAccountName);
    w.Text(m_strAccountAddress);
    return w.Bytes();
}

bool CEmailFile::Deserialize(std::string_view bytes) {
    ArchiveReader r(bytes);
    uint32_t version = 0;
    uint32_t spam = 0;
    // Reading fills a local record, which replaces this object only after every check has passed;
    // a truncated file leaves the old contents untouched.
    CEmailFile f;
    if (!r.U32(version) || version != kVersion) {
        return false;
    }
    r.U32(spam);
    r.I32(f.m_tStored);
    r.Text(f.m_strMessage);
    r.Text(f.m_strAccountName);
    r.Text(f.m_strAccountAddress);
    if (!r.Ok()) {
        return false;
    }
    f.m_nVersion = version;
    f.m_bSpam = spam != 0;
    *this = std::move(f);
    return true;
}

bool CEmailFile::Read(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, bytes, kMaxFileSize) && Deserialize(bytes);
}

} // namespace mornbell::mail

/*
 * Turns the text of a plug-in catalogue into records and decides which of them may be downloaded.
 * Parsing is strict about structure and lenient about content: a broken line layout drops the
 * whole result, while a bad size or digest only leaves its marker (-1 or empty) in the record.
 * DownloadRefusal later reads those markers and checks the file name, which is kept as received
 * until then.
 */
#include "plugins/catalogue.h"

#include "common/own_lines.h"
#include "plugins/plugin_text.h"

namespace mornbell::plugins {
namespace {

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// One field from `pos`; false when no line end follows inside the body or
// the field is too long.
bool ReadField(std::string_view body, size_t& pos, std::string& field) {
    size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) {
        return false;
    }
    // The lf > pos test keeps an empty field from looking at the byte before its start. "ab\r\n"
    // at 0 gives lf 3 and end 2, so the field is "ab" and pos becomes 4.
    size_t end = lf > pos && body[lf - 1] == '\r' ? lf - 1 : lf;
    if (end - pos > kMaxCatalogueField) {
        return false;
    }
    field.assign(body.substr(pos, end - pos));
    pos = lf + 1;
    return true;
}

int64_t ParseSize(const std::string& text) {
    // Twelve digits at most keep the sum far inside int64_t, so the limit can be tested after the
    // loop.
    if (text.empty() || text.size() > 12) {
        return -1;
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        v = v * 10 + (c - '0');
    }
    return v <= kMaxPluginDownload ? v : -1;
}

std::string FindDigest(const std::string& extra) {
    static constexpr std::string_view kKey = "sha256=";
    size_t at = extra.find(kKey);
    // Only the first "sha256=" counts, and it must start the field or follow a separator.
    if (at == std::string::npos ||
        (at > 0 && extra[at - 1] != ' ' && extra[at - 1] != ';' && extra[at - 1] != '\t')) {
        return {};
    }
    std::string hex = extra.substr(at + kKey.size(), 64);
    if (hex.size() != 64) {
        return {};
    }
    for (char& c : hex) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
    }
    // A digest must end where its 64 digits end: with the key at 0 it fills 7 to 70, and a 65th
    // digit at 71 refuses it.
    size_t after = at + kKey.size() + 64;
    if (after < extra.size() && extra[after] != ' ' && extra[after] != ';' &&
        extra[after] != '\t') {
        return {};
    }
    return hex;
}

} // namespace

CatalogueParse ParseCatalogue(std::string_view body) {
    CatalogueParse result;
    if (body.size() > kMaxCatalogueBody) {
        return result;
    }
    size_t pos = 0;
    while (pos < body.size()) {
        // Tested only while bytes remain, so exactly 1000 records pass and anything after them
        // fails the catalogue.
        if (result.records.size() >= kMaxCatalogueRecords) {
            return CatalogueParse{};
        }
        CatalogueRecord r;
        if (!ReadField(body, pos, r.name) || !ReadField(body, pos, r.sizeText) ||
            !ReadField(body, pos, r.file) || !ReadField(body, pos, r.extra)) {
            return CatalogueParse{};
        }
        r.name = CleanPluginText(r.name.data(), r.name.size(), kMaxPluginName);
        r.size = ParseSize(r.sizeText);
        r.sha256 = FindDigest(r.extra);
        result.records.push_back(std::move(r));
        // The empty line after the record, when it is there.
        if (pos < body.size() && body[pos] == '\n') {
            pos += 1;
        } else if (body.substr(pos, 2) == "\r\n") {
            pos += 2;
        }
    }
    result.ok = true;
    return result;
}

bool IsPlainPluginFileName(std::string_view file) {
    if (file.empty() || file.size() > kMaxPluginFileName || file[0] == '.') {
        return false;
    }
    for (char c : file) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return !PluginBaseName(file).empty();
}

std::string PluginBaseName(std::string_view file) {
    for (std::string_view suffix : {std::string_view(".so"), std::string_view(".tar.gz")}) {
        // A bare ".so" has nothing before the suffix and gives an empty name.
        if (EndsWith(file, suffix) && file.size() > suffix.size()) {
            return std::string(file.substr(0, file.size() - suffix.size()));
        }
    }
    return {};
}

std::string DownloadRefusal(const CatalogueRecord& r) {
    if (!IsPlainPluginFileName(r.file)) {
        // The name is cleaned for the message because it still holds unchecked bytes from the
        // catalogue.
        return OwnText(kLinePluginBadFileName,
                       {CleanPluginText(r.file.data(), r.file.size(), kMaxPluginFileName)});
    }
    if (r.sha256.empty()) {
        return OwnText(kLinePluginNoDigest);
    }
    if (r.size < 0) {
        return OwnText(kLinePluginMismatch, {OwnText(kLinePluginNoSize)});
    }
    return {};
}

} // namespace mornbell::plugins

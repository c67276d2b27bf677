/*
 * Turns the published version text into a version and an optional download page, and puts two
 * versions in order. ParseVersionText uses VersionParts only to test the first line; the caller
 * splits both version texts again and hands the numbers to CompareVersions. Nothing here keeps
 * state.
 */
#include "companions/version_check.h"

#include "common/https_get.h"

#include <cctype>

namespace mornbell::companions {
namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

std::vector<long> VersionParts(const std::string& text) {
    std::vector<long> parts;
    // -1 means that no digit of the current part has been seen, which is how "", ".1", "1..2" and
    // "1." are refused.
    long value = -1;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Tested before the multiplication, so a part can reach at most 1,000,000,009, which
            // fits even a 32-bit long.
            if (value > 100000000) {
                return {};
            }
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == '.' && value >= 0) {
            parts.push_back(value);
            value = -1;
        } else {
            return {};
        }
    }
    if (value < 0) {
        return {};
    }
    parts.push_back(value);
    return parts;
}

int CompareVersions(const std::vector<long>& a, const std::vector<long>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        long x = i < a.size() ? a[i] : 0;
        long y = i < b.size() ? b[i] : 0;
        // Numbers are compared, not text: 1.10 is newer than 1.9.
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

PublishedVersion ParseVersionText(const std::string& text) {
    PublishedVersion p;
    size_t end = text.find('\n');
    p.version = Trim(text.substr(0, end));
    if (VersionParts(p.version).empty()) {
        p.error = "no version number on the first line";
        return p;
    }
    if (end != std::string::npos) {
        std::string page = Trim(text.substr(end + 1, text.find('\n', end + 1) - end - 1));
        // A refused address does not fail the parse; downloadPage stays empty and the caller fills
        // in its own.
        if (AcceptableHttpsUrl(page)) {
            p.downloadPage = page;
        }
    }
    p.ok = true;
    return p;
}

} // namespace mornbell::companions

#pragma once

#include <string>
#include <vector>

namespace mornbell::companions {

// Where the upgrade checker reads the published version (settings root).
inline constexpr const char* kVersionUrlValue = "UPGRADE_VERSION_URL";
inline constexpr const char* kDownloadPageValue = "UPGRADE_DOWNLOAD_PAGE";
inline constexpr const char* kCurrentVersionValue = "CURRENT_VERSION";
inline constexpr const char* kDefaultVersionUrl = "https://www.kestrowan.com/mornbell/version.txt";
inline constexpr const char* kDefaultDownloadPage = "https://www.kestrowan.com/mornbell/";
inline constexpr size_t kMaxVersionText = 4096;

// "1.10.2" as {1, 10, 2}; empty for anything but dot-separated numbers.
std::vector<long> VersionParts(const std::string& text);
// <0, 0, >0 as a is older, equal, newer than b, part by part; a missing
// part counts as 0 ("1.3" equals "1.3.0").
int CompareVersions(const std::vector<long>& a, const std::vector<long>& b);

// The published text: the version on its first line, optionally the
// address of the download page (https only) on the second.
struct PublishedVersion {
    bool ok = false;
    std::string version;
    std::string downloadPage;
    std::string error;
};
PublishedVersion ParseVersionText(const std::string& text);

} // namespace mornbell::companions

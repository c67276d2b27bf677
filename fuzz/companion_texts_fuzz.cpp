#include "companions/backup.h"
#include "companions/version_check.h"
#include "helpfetch/help_download.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace mornbell;

// The texts the companion programs read from outside: the published version
// (first byte 'v'), a backup's settings export ('s'), a downloaded help and
// its signature ('h'). None may crash, and what is accepted is well formed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
    case 'v': {
        companions::PublishedVersion p = companions::ParseVersionText(text);
        if (p.ok && companions::VersionParts(p.version).empty()) {
            std::abort();
        }
        if (!p.downloadPage.empty() && p.downloadPage.compare(0, 8, "https://") != 0) {
            std::abort();
        }
        companions::CompareVersions(companions::VersionParts(text), {1, 3});
        break;
    }
    case 's':
        companions::CheckSettingsExport(text);
        break;
    default: {
        helpfetch::HelpSource source;
        source.publicKey = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
        size_t half = text.size() / 2;
        if (helpfetch::CheckHelp(text.substr(0, half), source, text.substr(half)).empty()) {
            std::abort(); // a forged signature of the test key
        }
        break;
    }
    }
    return 0;
}

// The files an installation reads back: its manifest, the list of
// installations and the Exec lines of desktop entries. Whatever the bytes,
// parsing ends, and what parses writes back to text that parses the same.
#include "installer/install_list.h"
#include "installer/manifest.h"
#include "platform/desktop_entry.h"

#include <cstdlib>
#include <string_view>

using namespace mornbell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    installer::Manifest m;
    if (installer::Manifest::Parse(bytes, m)) {
        installer::Manifest again;
        if (!installer::Manifest::Parse(m.Format(), again) ||
            again.Entries().size() != m.Entries().size()) {
            std::abort();
        }
        for (const installer::ManifestEntry& e : m.Entries()) {
            if (e.place == installer::EntryPlace::Inside &&
                (e.path.empty() || e.path[0] == '/' || e.path.starts_with("../"))) {
                std::abort();
            }
        }
    }

    std::vector<std::string> folders = installer::ParseInstallList(bytes);
    for (const std::string& f : folders) {
        if (f.find('*') != std::string::npos) {
            std::abort();
        }
    }

    std::vector<std::string> args;
    if (platform::ParseExecValue(std::string(bytes), args)) {
        std::vector<std::string> back;
        if (!platform::ParseExecValue(platform::ExecValue(args), back)) {
            std::abort();
        }
    }
    return 0;
}

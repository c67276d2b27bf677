#include "common/code_page.h"
#include "plugins/catalogue.h"

#include <cstdint>
#include <cstdlib>

using namespace mornbell;
using namespace mornbell::plugins;

// Any body: the parser stays inside it, every field is bounded, and a name
// that passes the file-name check is one plain component.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    CatalogueParse p = ParseCatalogue(body);
    if (p.records.size() > kMaxCatalogueRecords) {
        std::abort();
    }
    for (const CatalogueRecord& r : p.records) {
        if (r.file.size() > kMaxCatalogueField || r.extra.size() > kMaxCatalogueField ||
            !IsValidUtf8(r.name) || (r.sha256.size() != 0 && r.sha256.size() != 64)) {
            std::abort();
        }
        if (IsPlainPluginFileName(r.file) &&
            (r.file.find('/') != std::string::npos || r.file[0] == '.' ||
             r.file.find('\0') != std::string::npos)) {
            std::abort();
        }
        DownloadRefusal(r);
    }
    return 0;
}

#include "common/code_page.h"
#include "plugins/plugin_note.h"

#include <cstdint>
#include <cstdlib>

using namespace mornbell;
using namespace mornbell::plugins;

// Any file bytes: the note reader stays inside them, and what it returns is
// bounded, valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PluginNote note;
    std::string_view file(reinterpret_cast<const char*>(data), size);
    if (ParsePluginNoteBytes(file, note) == NoteProblem::None) {
        if (note.name.size() > kMaxNoteText || note.version.size() > kMaxNoteText ||
            !IsValidUtf8(note.name) || !IsValidUtf8(note.version)) {
            std::abort();
        }
        CheckNoteFits(note, 0x060402);
    }
    return 0;
}

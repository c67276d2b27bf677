/*
 * Checks that names and messages from outside cannot steer a write out of one folder. A scratch
 * root holding a source file and a target folder is made on first use and shared by later inputs.
 * Each input cleans a name, saves the source twice under the raw name and extracts attachments
 * from a message, then both folders are inspected and the target is emptied.
 */
#include "common/code_page.h"
#include "common/path_case.h"
#include "fuzz/fuzz_fields.h"
#include "mail/mail_reader.h"
#include "mail/mime_extract.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace mornbell;

namespace {

struct Folders {
    std::string root;
    std::string target;
};

const Folders& Scratch() {
    static const Folders folders = [] {
        std::string root = (fs::temp_directory_path() / "safe-name-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so root holds the real path afterwards.
        if (mkdtemp(root.data()) == nullptr) {
            std::abort();
        }
        // atexit takes a plain function pointer, so the lambda cannot capture; a static is
        // reachable without that.
        static std::string removed = root;
        std::atexit([] { fs::remove_all(removed); });
        // Parent paths are later compared as paths, without resolving links, so the root is made
        // canonical first.
        Folders f{fs::canonical(root).string(), fs::canonical(root).string() + "/target"};
        fs::create_directory(f.target);
        std::ofstream(f.root + "/source") << "attachment";
        return f;
    }();
    return folders;
}

// Nothing but the target folder (and the source beside it) may appear.
void ExpectOnlyInsideTarget(const std::vector<std::string>& written) {
    const Folders& f = Scratch();
    for (const std::string& path : written) {
        if (!path.empty() && fs::path(path).parent_path() != f.target) {
            std::abort();
        }
    }
    // A name that climbed one level, such as "../x", would show up here beside the target.
    for (const auto& entry : fs::directory_iterator(f.root)) {
        std::string name = entry.path().filename().string();
        if (name != "target" && name != "source") {
            std::abort();
        }
    }
    for (const auto& entry : fs::directory_iterator(f.target)) {
        if (!entry.is_regular_file()) {
            std::abort();
        }
    }
    // The folder outlives this input, so leftovers would pile up and influence the names later
    // saves get.
    mail::EmptyFolder(f.target);
}

} // namespace

// A name from outside becomes one harmless component, and saving
// attachments under such names never writes outside the target folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> f = FuzzFields(data, size, 2);
    const std::string& name = f[0];
    std::string safe = SafeFileComponent(name, "attachment");
    if (safe.empty() || safe == "." || safe == ".." || safe.size() > 200 ||
        safe.find('/') != std::string::npos || safe.find('\0') != std::string::npos) {
        std::abort();
    }
    for (unsigned char c : safe) {
        if (c < 0x20 || c == 0x7F) {
            std::abort();
        }
    }
    // Shortening a name must not cut through a character: 199 ASCII bytes followed by a two-byte
    // character would break at byte 200.
    if (IsValidUtf8(name) && !IsValidUtf8(safe)) {
        std::abort();
    }

    const Folders& folders = Scratch();
    std::vector<std::string> written;
    written.push_back(mail::SaveAttachmentCopy(folders.root + "/source", name, folders.target));
    // The same name twice gets a second file, never the first one replaced.
    written.push_back(mail::SaveAttachmentCopy(folders.root + "/source", name, folders.target));
    // Two failed saves both give an empty path and are equal without any file having been
    // replaced.
    if (!written[0].empty() && written[0] == written[1]) {
        std::abort();
    }
    std::string message = f[1];
    // The header is fixed with boundary "b", so the fuzzed body can form parts simply by
    // containing "--b" lines.
    mail::AttachmentList list = mail::ExtractAttachments(
        folders.target, message, true, "Content-Type: multipart/mixed; boundary=\"b\"\r\n");
    written.insert(written.end(), list.savedPaths.begin(), list.savedPaths.end());
    // Comes last because it empties the target after checking the paths from both ways of saving.
    ExpectOnlyInsideTarget(written);
    return 0;
}

#include "fuzz/fuzz_fields.h"
#include "mail/mail_reader.h"
#include "mail/shown_text.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace mornbell;
using namespace mornbell::mail;

namespace {

// A preview folder with one picture, a link out of it and a subfolder, and a
// file beside it that must never be reached.
const std::string& PreviewFolder() {
    static const std::string folder = [] {
        std::string root = (fs::temp_directory_path() / "reader-rules-fuzz-XXXXXX").string();
        if (mkdtemp(root.data()) == nullptr) {
            std::abort();
        }
        static std::string removed = root;
        std::atexit([] { fs::remove_all(removed); });
        std::string preview = root + "/preview";
        fs::create_directory(preview);
        fs::create_directory(preview + "/sub");
        std::ofstream(preview + "/pic.png") << "p";
        std::ofstream(root + "/secret.png") << "s";
        fs::create_symlink(root + "/secret.png", preview + "/link.png");
        return fs::canonical(preview).string();
    }();
    return folder;
}

bool IsRefusedCharacter(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

} // namespace

// The reader's rules for what a message may open and load, and the texts it
// builds from a message's own words.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> f = FuzzFields(data, size, 3);
    const std::string& url = f[0];

    if (LinkMayOpen(url)) {
        std::string lower;
        for (char c : url) {
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (IsRefusedCharacter(static_cast<unsigned char>(c))) {
                std::abort();
            }
        }
        if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0 &&
            lower.rfind("mailto:", 0) != 0) {
            std::abort();
        }
    }

    // A resource resolves to a regular file directly inside the preview
    // folder, or to nothing.
    AttachmentList attachments;
    attachments.names = {f[1], "pic.png"};
    attachments.types = {"image/png", "image/png"};
    attachments.references = {"cid:" + f[1], "cid:pic"};
    attachments.savedPaths = {PreviewFolder() + "/" + f[2], PreviewFolder() + "/pic.png"};
    attachments.sizes = {1, 1};
    for (const std::string& name : {url, "cid:" + f[1], std::string("cid:pic"), f[2]}) {
        std::string path = ResolveResource(name, PreviewFolder(), attachments);
        if (path.empty()) {
            continue;
        }
        std::error_code ec;
        if (fs::path(path).parent_path() != PreviewFolder() ||
            !fs::is_regular_file(fs::symlink_status(path, ec))) {
            std::abort();
        }
    }

    // Link marking only adds markup around addresses: without it, the text
    // is what it was.
    std::string text = f[1];
    int links = MakeLinks(text);
    if (links == 0 ? text != f[1] : text.size() <= f[1].size()) {
        std::abort();
    }

    std::string escaped = EscapeHtml(f[1]);
    if (escaped.find_first_of("<>\"'") != std::string::npos) {
        std::abort();
    }
    std::string shown = VisibleText(f[1]);
    for (unsigned char c : shown) {
        if (c < 0x20 || c == 0x7F) {
            std::abort();
        }
    }
    if (shown.find("\xE2\x80\xAE") != std::string::npos ||
        shown.find("\xE2\x81\xA6") != std::string::npos) {
        std::abort();
    }
    for (unsigned char c : PercentEncode(f[1], true)) {
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '&' || c == '#') {
            std::abort();
        }
    }
    return 0;
}

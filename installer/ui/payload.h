#pragma once

#include "installer/install_job.h"

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::installer {

// The files that setup carries as resources, written byte for byte: the
// views point into the program's own image (stored uncompressed).
struct Payload {
    std::vector<PayloadFile> files; // relative to the installation folder
    std::string_view uninstaller;
    std::string_view icon;
    std::string_view uninstallWindow;
    std::string uninstallerSha256; // the build's digests, empty when not carried
    std::string iconSha256;
    std::string uninstallWindowSha256;
};

Payload LoadPayload();

// One file of the folder's payload by its relative name ("Licence.txt",
// "Languages/English.lan"); empty when setup does not carry it.
std::string_view PayloadBytes(const std::string& name);

// The version this setup installs.
std::string PayloadVersion();

} // namespace mornbell::installer

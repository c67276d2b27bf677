#pragma once

#include <string>

namespace mornbell::installer {

// Why `folder` may not receive an installation; empty when it may. Refused:
// relative paths, names that the list file or a desktop entry cannot hold,
// "/", the home folder and every folder above it, a symbolic link or a file
// in the folder's place, and a folder that already holds other things than
// an installation of this product.
std::string InstallFolderProblem(const std::string& folder, const std::string& home);

// Why `folder` may not be removed as an installation; empty when it may:
// the same dangerous places, and it must be a real folder (no symbolic
// link) that holds this product's manifest.
std::string RemovalFolderProblem(const std::string& folder, const std::string& home);

// The names an installation or a run of the tray program puts into the
// folder, besides the manifest's files: the data folders and the files the
// programs write there.
bool IsProductName(const std::string& name);

} // namespace mornbell::installer

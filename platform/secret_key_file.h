#pragma once

#include "common/secret.h"

#include <string>

namespace mornbell::platform {

// The folder of the per-user key: $XDG_CONFIG_HOME/Kestrowan/private (0700).
std::string SecretKeyFolder();

// Reads the per-user key of the stored secrets from its file (0600 in a
// 0700 folder owned by the user), creating both with a fresh random key on
// first use. False when the file cannot be made or is not this user's.
bool LoadSecretKey(SecretKey& key);

// Installs LoadSecretKey as the provider of common/secret. Every program
// that reads or writes stored passwords calls this at start.
void ConfigureSecretKey();

} // namespace mornbell::platform

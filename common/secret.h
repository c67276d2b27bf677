#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mornbell {

// Stored passwords (mail accounts, the security lock) are kept in a
// protected form: AES-256-GCM under a per-user key that platform/ keeps in
// a file only its user can read. Older stores hold the password in the
// clear or in a two-value scrambled form; both are still read.

using SecretKey = std::array<uint8_t, 32>;
// Supplies the per-user key, creating it on first use; false when it
// cannot be had. Installed by each program at start.
using SecretKeyProvider = std::function<bool(SecretKey& key)>;
void SetSecretKeyProvider(SecretKeyProvider provider);

// Longest secret that is stored, in characters.
inline constexpr size_t kMaxSecretChars = 300;

// The text for the first value of a pair (the second stays empty). An empty
// secret gives an empty text. False when the key is missing or the secret is
// longer than kMaxSecretChars; nothing is stored then.
bool ProtectSecret(std::string_view secret, std::string& stored);

// The secret of a stored pair: protected values are decrypted; anything else
// goes through UnscrambleSecret. False (and an empty secret) when a protected
// value cannot be decrypted with this user's key.
bool RecoverSecret(std::string_view value, std::string_view value2, std::string& secret);

// The older form: without its marker the value is a plain secret.
std::string UnscrambleSecret(std::string_view scrambled, std::string_view key);

// True when a value is in the protected form (no rewrite needed).
bool IsProtectedSecret(std::string_view value);

// Markers and offset of the older scrambled form, for readers and tests.
inline constexpr std::string_view kScrambledMarker = "#Z#";
inline constexpr std::string_view kScrambleKeyMarker = "#K#";
inline constexpr int kScrambleOffset = '0';
// Marker of the protected form.
inline constexpr std::string_view kProtectedMarker = "MBS1:";

} // namespace mornbell

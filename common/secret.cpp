/*
 * Turns a secret into the text kept in a settings store, and back. ProtectSecret encrypts it with
 * AES-256-GCM and returns the marker followed by the Base64 of nonce, ciphertext and tag;
 * RecoverSecret takes the text apart by the same layout, and hands a value without the marker to
 * UnscrambleSecret. Both get the key from one provider shared by the whole process, so
 * SetSecretKeyProvider has to run before a secret can be encrypted or decrypted.
 */
#include "common/secret.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>
#include <vector>

namespace mornbell {
namespace {

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

std::mutex& ProviderMutex() {
    static std::mutex m;
    return m;
}

SecretKeyProvider& Provider() {
    static SecretKeyProvider p;
    return p;
}

// The lock is held while the provider runs, so two threads cannot both be creating a first key.
// The provider must therefore not call back into anything that takes this mutex, which is not
// recursive.
bool GetKey(SecretKey& key) {
    std::lock_guard lock(ProviderMutex());
    return Provider() && Provider()(key);
}

size_t Utf8Chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes look like 10xxxxxx and are not counted: C3 A9 is two bytes but
        // one character.
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    // Four characters for each started group of three bytes, plus the zero that EVP_EncodeBlock
    // appends: 33 bytes give 4 * 11 + 1 = 45, cut to 44 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Unbase64(std::string_view text, std::vector<unsigned char>& bytes) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    bytes.assign(text.size() / 4 * 3, 0);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) {
        return false;
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here: 40
    // characters ending in one '=' decode to 30 bytes, of which 29 are real.
    size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    bytes.resize(static_cast<size_t>(n) - pad);
    return true;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The marker is authenticated along with the text, so both directions must pass the same bytes or
// the tag will not match.
const unsigned char* Aad() {
    return reinterpret_cast<const unsigned char*>(kProtectedMarker.data());
}

} // namespace

void SetSecretKeyProvider(SecretKeyProvider provider) {
    std::lock_guard lock(ProviderMutex());
    Provider() = std::move(provider);
}

bool IsProtectedSecret(std::string_view value) {
    return value.substr(0, kProtectedMarker.size()) == kProtectedMarker;
}

bool ProtectSecret(std::string_view secret, std::string& stored) {
    stored.clear();
    if (secret.empty()) {
        return true;
    }
    if (Utf8Chars(secret) > kMaxSecretChars) {
        return false;
    }
    SecretKey key{};
    if (!GetKey(key)) {
        return false;
    }
    std::vector<unsigned char> out(kNonceBytes + secret.size() + kTagBytes);
    // A fresh nonce for each call, because GCM must not see one twice under the same key.
    if (RAND_bytes(out.data(), kNonceBytes) != 1) {
        return false;
    }
    CipherCtx c;
    int len = 0;
    // GCM fixes this order: key and nonce, marker (no output buffer), text, final step, and only
    // then the tag.
    bool ok = c.ctx != nullptr &&
              EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, Aad(),
                                static_cast<int>(kProtectedMarker.size())) == 1 &&
              EVP_EncryptUpdate(c.ctx, out.data() + kNonceBytes, &len,
                                reinterpret_cast<const unsigned char*>(secret.data()),
                                static_cast<int>(secret.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceBytes + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                  out.data() + kNonceBytes + secret.size()) == 1;
    key.fill(0);
    if (!ok) {
        return false;
    }
    stored = std::string(kProtectedMarker) + Base64(out);
    return true;
}

bool RecoverSecret(std::string_view value, std::string_view value2, std::string& secret) {
    secret.clear();
    if (!IsProtectedSecret(value)) {
        secret = UnscrambleSecret(value, value2);
        return true;
    }
    std::vector<unsigned char> bytes;
    // Fewer than 12 + 16 = 28 bytes cannot hold nonce and tag, and would make textLen below wrap
    // around.
    if (!Unbase64(value.substr(kProtectedMarker.size()), bytes) ||
        bytes.size() < kNonceBytes + kTagBytes) {
        return false;
    }
    SecretKey key{};
    if (!GetKey(key)) {
        return false;
    }
    size_t textLen = bytes.size() - kNonceBytes - kTagBytes;
    std::string plain(textLen, '\0');
    CipherCtx c;
    int len = 0;
    // The final step is what checks the tag, so `plain` reaches the caller only after it has
    // succeeded.
    bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes.data()) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, Aad(), static_cast<int>(kProtectedMarker.size())) ==
            1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          bytes.data() + kNonceBytes, static_cast<int>(textLen)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes,
                            bytes.data() + kNonceBytes + textLen) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    key.fill(0);
    if (!ok) {
        return false;
    }
    secret = std::move(plain);
    return true;
}

std::string UnscrambleSecret(std::string_view scrambled, std::string_view key) {
    if (scrambled.find(kScrambledMarker) == std::string_view::npos) {
        return std::string(scrambled);
    }
    if (key.empty()) {
        return {};
    }
    std::string secret;
    // A key shorter than the value (damaged by hand) ends the secret there
    // instead of reading past it.
    for (size_t i = kScrambledMarker.size(); i < scrambled.size() && i < key.size(); ++i) {
        // Value minus key plus 48: 'u' (117) with key character 'D' (68) gives 97, 'a'.
        secret += static_cast<char>(static_cast<unsigned char>(scrambled[i]) -
                                    static_cast<unsigned char>(key[i]) + kScrambleOffset);
    }
    return secret;
}

} // namespace mornbell

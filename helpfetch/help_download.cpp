/*
 * Downloads the help file into a staged file in the installation folder and gives it its final
 * name only after a check against a configured digest or public key. Received bytes go to the
 * staged file, while a hasher reads them back, so the digest is ready soon after the last byte. A
 * configured digest decides alone; the signature is fetched and the file mapped only when there is
 * just a key. A failure before the commit returns a report with a status word and a message, and
 * the old help stays in place.
 */
#include "helpfetch/help_download.h"

#include "common/https_get.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/sha256.h"
#include "common/staged_file.h"
#include "common/staged_sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

namespace mornbell::helpfetch {
namespace {

// Narrows the half-open range [a, b) from both ends; text of blanks alone ends with a == b and
// gives an empty string. The casts are needed because isspace is undefined for negative char
// values.
std::string Trim(const std::string& s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) {
        --b;
    }
    return s.substr(a, b - a);
}

// Decodes hex of exactly `bytes` bytes; false for anything else.
bool FromHex(const std::string& text, size_t bytes, std::vector<unsigned char>& out) {
    // Checked first, so the pairs below never read past the end and an odd number of digits is
    // refused.
    if (text.size() != bytes * 2) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + k])));
            // Letters are lowered beforehand, so both cases are accepted, and -1 marks anything
            // that is not a digit. "1f" becomes 1 * 16 + 15 = 31.
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) {
                return false;
            }
            v = v * 16 + d;
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// True only when OpenSSL accepts the key, can set up the check and reports exactly 1 for the
// signature; an error counts the same as a mismatch. The smart pointers free the OpenSSL objects
// on each return.
bool VerifyEd25519(const std::vector<unsigned char>& key, const std::vector<unsigned char>& sig,
                   std::string_view body) {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        EVP_PKEY_free);
    if (!pkey) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing; for the same reason the
    // body goes in whole, in one call, and not piece by piece.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                            reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
}

// Used for the help and for its signature, so both share the timeouts, the progress texts and the
// cancel flag and differ in address and size limit. The caller sets the sink.
HttpsRequest RequestFor(const HelpSource& s, const std::string& url, int64_t limit,
                        const ProgressFn& progress, const std::atomic<bool>* cancel) {
    HttpsRequest r;
    r.url = url;
    r.maxBody = limit;
    r.connectTimeoutSeconds = s.connectTimeoutSeconds;
    r.stallSeconds = s.stallSeconds;
    r.progress = progress;
    r.cancel = cancel;
    r.connectingText = s.connectingText;
    r.rateText = s.rateText;
    r.plainText = s.plainText;
    return r;
}

// Why a transfer failed, for the user; empty when it did not.
std::string FailureOf(const HttpsOutcome& o, int64_t limit) {
    if (o.ok) {
        return {};
    }
    // A bad status is the reason only if the transfer itself did not fail; otherwise the size
    // limit and then the transport error are looked at.
    if (o.BadStatus() && !o.transportFailed) {
        return OwnText(kLinePluginHttpStatus, {std::to_string(o.status)});
    }
    if (o.overLimit) {
        return OwnText(kLineHelpTooLarge, {std::to_string(limit)});
    }
    return o.transportError.empty() ? "transfer failed" : o.transportError;
}

} // namespace

HelpSource ReadHelpSource() {
    HelpSource s;
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        std::string url = Trim(root.Text(kHelpUrlValue));
        // An address that is refused, or settings that cannot be opened, leave the default address
        // from HelpSource.
        if (AcceptableHttpsUrl(url)) {
            s.url = url;
        }
        s.sha256 = Trim(root.Text(kHelpSha256Value));
        s.publicKey = Trim(root.Text(kHelpPublicKeyValue));
    }
    return s;
}

namespace {

std::string CheckHelpWithDigest(std::string_view body, const std::string& bodySha256,
                                const HelpSource& source, const std::string& signature) {
    // The digest is looked at before the key, so with both configured the signature plays no part.
    // With neither, the help is refused, not let through.
    if (source.sha256.empty() && source.publicKey.empty()) {
        return OwnText(kLineHelpNoCheck);
    }
    if (!source.sha256.empty()) {
        std::vector<unsigned char> want;
        if (!FromHex(source.sha256, 32, want)) {
            return "the configured SHA-256 digest is not 64 hex digits";
        }
        // Compared as bytes, so upper and lower case hex are equal. A body digest of the wrong
        // length leaves this empty, which can never equal the 32 bytes wanted.
        std::vector<unsigned char> got;
        FromHex(bodySha256, 32, got);
        if (got != want) {
            return "SHA-256 " + bodySha256 + " is not the configured digest";
        }
        return {};
    }
    std::vector<unsigned char> key;
    if (!FromHex(source.publicKey, 32, key)) {
        return "the configured Ed25519 key is not 64 hex digits";
    }
    std::vector<unsigned char> sig;
    std::string trimmed = Trim(signature);
    // The raw form is tested on the untrimmed bytes, since a raw signature may begin or end with a
    // byte that looks like a blank. A hex signature with a final newline has 129 bytes and is
    // trimmed to 128.
    if (signature.size() == 64) {
        sig.assign(signature.begin(), signature.end());
    } else if (!FromHex(trimmed, 64, sig)) {
        return "the signature is neither 64 bytes nor 128 hex digits";
    }
    if (!VerifyEd25519(key, sig, body)) {
        return "the Ed25519 signature does not match";
    }
    return {};
}

} // namespace

std::string CheckHelp(const std::string& body, const HelpSource& source,
                      const std::string& signature) {
    return CheckHelpWithDigest(body, Sha256Hex(body), source, signature);
}

bool InstallHelp(const std::string& folder, const std::string& body, std::string& error) {
    StagedFile file;
    if (!file.Open(folder, kStagedHelpPrefix)) {
        error = "cannot create a file in " + folder;
        return false;
    }
    if (!file.Write(body.data(), body.size())) {
        error = file.Error();
        return false;
    }
    return file.Commit(kHelpFileName, 0644, error);
}

HelpReport FetchHelp(const HelpSource& source, const std::string& installFolder,
                     const ProgressFn& progress, const std::atomic<bool>* cancel) {
    HelpReport report;
    // Returns a copy of the report as filled so far, so the HTTP status and byte count set before
    // a failure still reach the caller.
    auto fail = [&](const char* status, std::string message) {
        report.status = status;
        report.message = std::move(message);
        return report;
    };
    // The body goes to the disk as it arrives, into a file that gets the
    // help's name only when the body passed the check; installing it then
    // waits only for the last bytes. A help that could not be installed is
    // not downloaded.
    StagedFile staged;
    if (installFolder.empty()) {
        return fail("failed", OwnText(kLineHelpNotWritten, {"no PATH"}));
    }
    if (!staged.Open(installFolder, kStagedHelpPrefix)) {
        return fail("failed",
                    OwnText(kLineHelpNotWritten, {"cannot create a file in " + installFolder}));
    }
    // Hashed on a thread of its own, read back from the file a little
    // behind the receiving thread, while the next bytes arrive.
    StagedSha256 hasher(staged);
    HttpsRequest request = RequestFor(source, source.url, source.maxBytes, progress, cancel);
    // Publish comes after the write, so the hasher is told only of bytes that are already in the
    // file.
    request.sink = [&](const char* p, size_t n) {
        if (!staged.Write(p, n)) {
            return false;
        }
        hasher.Publish();
        return true;
    };
    HttpsOutcome o = HttpsGet(request);
    // Finished before the outcome is looked at, so the hashing is over on every path below. An
    // empty digest means the file could not be read back.
    const std::string bodySha256 = hasher.Finish();
    const bool unreadable = bodySha256.empty();
    report.httpStatus = o.status;
    report.bytes = o.received;
    // Tested first, so a download the user stopped is not reported as a failure.
    if (o.cancelled) {
        return fail("cancelled", OwnText(kLineHelpCancelled));
    }
    // An unreadable file counts only after a complete transfer; otherwise it would hide the
    // network error reported below.
    if (o.sinkFailed || (o.ok && unreadable)) {
        return fail("failed", OwnText(kLineHelpNotWritten,
                                      {staged.Error().empty() ? "cannot read back " + installFolder
                                                              : staged.Error()}));
    }
    if (!o.ok) {
        return fail("failed", OwnText(kLineHelpFailed, {FailureOf(o, source.maxBytes)}));
    }
    std::string signature;
    if (source.sha256.empty() && !source.publicKey.empty()) {
        HttpsRequest r =
            RequestFor(source, source.url + ".sig", kMaxSignatureBytes, progress, cancel);
        r.sink = [&signature](const char* p, size_t n) {
            signature.append(p, n);
            return true;
        };
        HttpsOutcome s = HttpsGet(r);
        if (s.cancelled) {
            return fail("cancelled", OwnText(kLineHelpCancelled));
        }
        if (!s.ok) {
            return fail("refused",
                        OwnText(kLineHelpNotVerified, {FailureOf(s, kMaxSignatureBytes)}));
        }
    }
    // A signature is checked against the bytes in the file, which only this
    // user can reach while it has no name (or a hidden one of mode 0600).
    std::string_view body;
    // With a digest the body stays an empty view, which is enough because that check uses only the
    // digest already computed.
    if (source.sha256.empty() && !source.publicKey.empty() && !staged.Map(body)) {
        return fail("failed", OwnText(kLineHelpNotWritten, {"cannot read back " + installFolder}));
    }
    std::string refusal = CheckHelpWithDigest(body, bodySha256, source, signature);
    if (!refusal.empty()) {
        bool unchecked = source.sha256.empty() && source.publicKey.empty();
        return fail(unchecked ? "unchecked" : "refused",
                    unchecked ? refusal : OwnText(kLineHelpNotVerified, {refusal}));
    }
    // Set before the commit, so a help that passed the check but could not be renamed reports
    // verified true and installed false.
    report.verified = true;
    std::string error;
    if (!staged.Commit(kHelpFileName, 0644, error)) {
        return fail("failed", OwnText(kLineHelpNotWritten, {error}));
    }
    report.status = "installed";
    report.installed = true;
    return report;
}

} // namespace mornbell::helpfetch

/*
 * Hashes a stream of chunks on a worker thread while the caller goes on receiving. Add copies each
 * chunk into a queue under the lock, Run takes them out in order and feeds the digest, and Finish
 * lets the queue drain, joins the worker and returns the hex. Every Add must come before Finish,
 * since no worker is left to hash later chunks.
 */
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mornbell {

// Lower-case hex of bytes.
inline std::string HexOf(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// SHA-256 on a thread of its own, so that hashing overlaps the wait for
// the next bytes. At most kHashQueueLimit bytes wait; the receiving side
// blocks beyond that.
class PipelinedDigest {
public:
    PipelinedDigest() : md_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~PipelinedDigest() { Finish(); }

    void Add(const char* p, size_t n) {
        std::unique_lock<std::mutex> lock(lock_);
        // Tested before the chunk is counted, so the last one may pass the limit, and a chunk
        // larger than the limit still gets in.
        room_.wait(lock, [this] { return queued_ < kHashQueueLimit; });
        queue_.emplace_back(p, n);
        queued_ += n;
        ready_.notify_one();
    }

    std::string Finish() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        ready_.notify_one();
        // Only the first call joins and finalises; later ones, the destructor's included, find no
        // thread to join and keep the stored hex.
        if (thread_.joinable()) {
            thread_.join();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_DigestFinal_ex(md_.get(), digest, &size);
            hex_ = HexOf(digest, size);
        }
        return hex_;
    }

private:
    static constexpr size_t kHashQueueLimit = 8u << 20;

    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
            // Reached with an empty queue only once done_ is set, so chunks still waiting are
            // hashed first.
            if (queue_.empty()) {
                return;
            }
            std::string chunk = std::move(queue_.front());
            queue_.pop_front();
            queued_ -= chunk.size();
            room_.notify_one();
            // Hashing runs unlocked so that Add can queue meanwhile.
            lock.unlock();
            EVP_DigestUpdate(md_.get(), chunk.data(), chunk.size());
            lock.lock();
        }
    }

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md_;
    std::mutex lock_; // guards queue_, queued_ and done_
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::string> queue_;
    size_t queued_ = 0;
    bool done_ = false;
    std::string hex_;
    std::thread thread_;
};

} // namespace mornbell

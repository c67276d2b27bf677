/*
 * Runs Connection against scripted peers on the loopback address and checks the lines that come
 * back, the error kept after a failure and how long a wait lasts. A peer's script writes to or
 * waits on its end of the socket while the test body opens the connection, reads, and then looks
 * at LastError and PendingText. Time-outs are short where the wait has to run out and long where
 * something else has to end it. The program-wide stop flag is shared state, so the test that
 * raises it also lowers it.
 */
#include "common/app_state.h"
#include "mail/transport.h"
#include "tests/mail/local_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace mornbell;
using namespace mornbell::mail;
using test::LocalPeer;

namespace {

TransportOptions Quick(int timeoutMs = 2000) {
    TransportOptions o;
    o.timeoutMs = timeoutMs;
    return o;
}

// Uses the steady clock, so an adjustment of the system time during a wait can't upset the bounds.
long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

TEST(Transport, FingerprintsAreStoredInOneFormAndShownInPairs) {
    const std::string lower(64, 'c');
    // A fingerprint is accepted as exactly 64 hex digits of either case and stored in lower case;
    // anything else gives an empty string. The mixed row has 22 + 42 = 64 digits. The rows ending
    // in "x" and in a NUL byte have the right length, so they fail on their characters alone.
    const struct {
        std::string in;
        std::string stored;
    } cases[] = {
        {lower, lower},
        {std::string(64, 'C'), lower},
        {"0123456789abcdefABCDEF" + std::string(42, '0'),
         "0123456789abcdefabcdef" + std::string(42, '0')},
        {std::string(63, 'c'), ""},
        {std::string(65, 'c'), ""},
        {std::string(63, 'c') + "x", ""},
        {std::string(63, 'c') + '\0', ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalisedSha256(c.in), c.stored) << c.in;
    }
    EXPECT_EQ(FingerprintText("0a1bff"), "0A:1B:FF");
    EXPECT_EQ(FingerprintText(""), "");
}

TEST(Transport, LinesArriveWhateverTheirPieces) {
    // Splits a line across two writes with a pause, then sends single bytes, so the reader has to
    // join pieces and cope with a CR and LF that arrive apart. "two" ends in a bare LF, which must
    // also end a line.
    LocalPeer peer([](int fd) {
        LocalPeer::Write(fd, "+OK gre");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LocalPeer::Write(fd, "eting\r\n");
        for (char c : std::string("one\r\ntwo\nthree\r\n")) {
            LocalPeer::Write(fd, std::string(1, c));
        }
        // The length is given because a plain literal would stop at the NUL: 3 + 1 + 3 characters
        // and CR LF make 9 bytes.
        LocalPeer::Write(fd, std::string("bin\0ary\r\n", 9));
    });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick()));
    std::string_view line;
    for (std::string want : {"+OK greeting", "one", "two", "three"}) {
        ASSERT_TRUE(c.ReadLine(line, 100));
        EXPECT_EQ(line, want);
    }
    ASSERT_TRUE(c.ReadLine(line, 100));
    EXPECT_EQ(line, std::string_view("bin\0ary", 7));
}

TEST(Transport, OverlongLineIsRefused) {
    LocalPeer peer([](int fd) { LocalPeer::Write(fd, std::string(5000, 'x') + "\r\n"); });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick()));
    std::string_view line;
    EXPECT_FALSE(c.ReadLine(line, 1000));
    EXPECT_EQ(c.LastError(), kNetLineTooLong);
}

// The limit counts the text without its line ending: 1000 characters pass although 1002 bytes are
// sent.
TEST(Transport, LineOfExactlyTheLimitIsAccepted) {
    LocalPeer peer([](int fd) { LocalPeer::Write(fd, std::string(1000, 'x') + "\r\n"); });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick()));
    std::string_view line;
    ASSERT_TRUE(c.ReadLine(line, 1000));
    EXPECT_EQ(line.size(), 1000u);
}

TEST(Transport, SilentPeerTimesOutAndKeepsWhatCame) {
    LocalPeer peer([](int fd) {
        LocalPeer::Write(fd, "+OK half");
        // Waits for text the client doesn't send, which keeps the peer's end open, so the read has
        // to end by time-out and not by a closed connection.
        LocalPeer::ReadUntil(fd, "never");
    });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick(300)));
    auto t0 = std::chrono::steady_clock::now();
    std::string_view line;
    EXPECT_FALSE(c.ReadLine(line, 100));
    EXPECT_EQ(c.LastError(), kNetTimedOut);
    // The lower bound sits a little under the 300 ms time-out to allow for timer rounding; the
    // upper one leaves room for a slow machine.
    EXPECT_GE(ElapsedMs(t0), 250);
    EXPECT_LT(ElapsedMs(t0), 2000);
    EXPECT_EQ(c.PendingText(), "+OK half");
    c.Close();
}

// A byte every 50 ms never lets the 300 ms inactivity time-out pass; the
// reply's deadline ends it, later by the second its bytes earned.
TEST(Transport, DrippingPeerIsGivenUpAtTheReplyDeadline) {
    // The peer sends about 20 bytes a second. With no low speed set, the reply should end soon
    // after its 600 ms deadline. With 40, the bytes received put the deadline off, but the peer
    // runs at half that rate and can't postpone it for ever.
    struct Case {
        size_t lowSpeed;
        long long minMs, maxMs;
    } cases[] = {{0, 550, 3000}, {40, 1100, 5000}};
    for (const Case& k : cases) {
        // Declared before the peer, whose script reads it by reference, so that it is destroyed
        // after the peer.
        std::atomic<bool> stop{false};
        LocalPeer peer([&](int fd) {
            LocalPeer::Write(fd, "+OK ");
            while (!stop) {
                LocalPeer::Write(fd, "x");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        TransportOptions o = Quick(300);
        o.replyDeadlineMs = 600;
        o.lowSpeedBytesPerSecond = k.lowSpeed;
        Connection c;
        ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, o));
        c.StartReply();
        auto t0 = std::chrono::steady_clock::now();
        std::string_view line;
        // The large line limit keeps kNetLineTooLong from ending the read before the deadline
        // does.
        EXPECT_FALSE(c.ReadLine(line, 100000));
        long long took = ElapsedMs(t0);
        // The script's loop has no other way to end, so this must be set before the peer goes out
        // of scope.
        stop = true;
        EXPECT_EQ(c.LastError(), kNetTooSlow);
        EXPECT_GE(took, k.minMs) << k.lowSpeed;
        EXPECT_LT(took, k.maxMs) << k.lowSpeed;
        EXPECT_EQ(c.PendingText(3), "+OK");
        c.Close();
    }
}

TEST(Transport, AbortSwitchEndsTheWaitPromptly) {
    LocalPeer peer([](int fd) { LocalPeer::ReadUntil(fd, "never"); });
    std::atomic<int> abort{0};
    // With a 30 second time-out, a return within 2 seconds can only come from the switch.
    TransportOptions o = Quick(30000);
    o.abortFlag = &abort;
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, o));
    std::thread presser([&] {
        // Gives ReadLine time to be waiting already when the switch is set, so the test covers a
        // wait in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = 1;
    });
    auto t0 = std::chrono::steady_clock::now();
    std::string_view line;
    EXPECT_FALSE(c.ReadLine(line, 100));
    presser.join();
    EXPECT_EQ(c.LastError(), kNetAborted);
    EXPECT_LT(ElapsedMs(t0), 2000);
    c.Close();
}

TEST(Transport, StopFlagEndsTheWait) {
    LocalPeer peer([](int fd) { LocalPeer::ReadUntil(fd, "never"); });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick(30000)));
    // Raised only after Open has succeeded, so that the read is what gets interrupted.
    g_stopThreads = 1;
    std::string_view line;
    EXPECT_FALSE(c.ReadLine(line, 100));
    // Lowered before the check that follows, because the flag is global and would disturb later
    // tests if it stayed up.
    g_stopThreads = 0;
    EXPECT_EQ(c.LastError(), kNetAborted);
    c.Close();
}

TEST(Transport, ClosedPeerIsAnErrorNotAHang) {
    LocalPeer peer([](int fd) { LocalPeer::Write(fd, "+OK bye"); });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick(5000)));
    std::string_view line;
    EXPECT_FALSE(c.ReadLine(line, 100));
    // The end of the stream must be told apart from a time-out, and the unfinished line stays
    // available for an error message.
    EXPECT_EQ(c.LastError(), kNetClosed);
    EXPECT_EQ(c.PendingText(), "+OK bye");
}

TEST(Transport, RefusedPortAndBadHost) {
    int port;
    {
        // Borrows a port number from a short-lived peer. Once the block ends nothing should be
        // listening there, so the next Open is expected to be refused.
        LocalPeer peer([](int) {});
        port = peer.Port();
        Connection probe;
        probe.Open("127.0.0.1", port, TlsMode::None, Quick());
    }
    Connection c;
    EXPECT_FALSE(c.Open("127.0.0.1", port, TlsMode::None, Quick()));
    EXPECT_EQ(c.LastError(), kNetRefused);
    // A host name with a line break is reported as not found. Port 0 must fail too, though no
    // particular error is required for it.
    EXPECT_FALSE(c.Open("bad\r\nhost", 110, TlsMode::None, Quick()));
    EXPECT_EQ(c.LastError(), kNetHostNotFound);
    EXPECT_FALSE(c.Open("127.0.0.1", 0, TlsMode::None, Quick()));
}

TEST(Transport, TlsAgainstAPlainPeerFailsCleanly) {
    LocalPeer peer([](int fd) {
        LocalPeer::Write(fd, "+OK this is not TLS at all\r\n");
        LocalPeer::ReadUntil(fd, "never");
    });
    Connection c;
    // The plain greeting arrives where the TLS handshake expects a record, so Open has to fail and
    // leave the connection closed.
    EXPECT_FALSE(c.Open("127.0.0.1", peer.Port(), TlsMode::Implicit, Quick(2000)));
    EXPECT_EQ(c.LastError(), kNetTlsFailed);
    EXPECT_FALSE(c.IsOpen());
}

TEST(Transport, DataBeforeTheUpgradeIsRefused) {
    LocalPeer peer([](int fd) {
        // Both lines go out in one write, so the second is likely to be waiting when StartTls is
        // called. Text received in the clear must not be taken for the first reply of the
        // encrypted session.
        LocalPeer::Write(fd, "+OK begin TLS\r\n+OK injected\r\n");
        LocalPeer::ReadUntil(fd, "never");
    });
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick()));
    std::string_view line;
    ASSERT_TRUE(c.ReadLine(line, 100));
    // Allows the second line to arrive even if the two were delivered separately.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(c.StartTls());
    EXPECT_EQ(c.LastError(), kNetBadReply);
    c.Close();
}

} // namespace

// A peer that answers before it reads: it writes all its replies (with
// small socket buffers of its own) and only then reads the commands. A
// client that writes without reading waits on it for ever; one that reads
// while it writes gets every reply in order, whatever its read-ahead.
TEST(Transport, PipelinedWritesReadWhatThePeerSendsMeanwhile) {
    constexpr size_t kLines = 1 << 19; // 16 bytes each: 8 MB each way
    const std::string commands(kLines * 16, 'c');
    auto peerScript = [&](int fd) {
        // Small buffers make the peer's writes block early, long before its 8 MB of replies are
        // out, unless the client keeps reading.
        int small = 64 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string block;
        char line[32];
        for (size_t i = 0; i < kLines; ++i) {
            // One letter, 13 digits and CR LF make the 16 bytes that the size arithmetic relies
            // on; the number also exposes a lost or reordered line.
            std::snprintf(line, sizeof line, "r%013zu\r\n", i);
            block += line;
            if (block.size() >= 64 * 1024 || i + 1 == kLines) {
                LocalPeer::Write(fd, block);
                block.clear();
            }
        }
        size_t got = 0;
        char buf[65536];
        ssize_t n;
        while (got < commands.size() && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
            got += static_cast<size_t>(n);
        }
        LocalPeer::Write(fd, got == commands.size() ? "all read\r\n" : "short\r\n");
    };
    // The 64 MB read-ahead is larger than all the replies together and can't fill up. The 256 KB
    // one can, which makes SendReading return before it has written everything.
    for (size_t readAhead : {size_t{64} << 20, size_t{256} << 10}) {
        LocalPeer peer(peerScript);
        Connection c;
        ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick(5000)));
        size_t done = 0;
        size_t lines = 0;
        std::string_view line;
        char want[32];
        // The counter serves both as the number of lines taken and as the number expected in the
        // next one.
        auto takeLine = [&] {
            std::snprintf(want, sizeof want, "r%013zu", lines);
            ASSERT_TRUE(c.ReadLine(line, 100)) << lines;
            ASSERT_EQ(line, want);
            ++lines;
        };
        while (done < commands.size()) {
            size_t written = 0;
            ASSERT_TRUE(c.SendReading(std::string_view(commands).substr(done), readAhead, written))
                << c.LastError();
            // A successful call may have written only part, so the next one carries on from this
            // offset.
            done += written;
            // An early return leaves at least the read-ahead in the buffer:
            // half of it is taken without waiting on the peer.
            for (size_t i = 0; done < commands.size() && i < readAhead / 32; ++i) {
                // For 256 KB the loop takes 262144 / 32 = 8192 lines of 16 bytes, which is 128 KB.
                takeLine();
            }
        }
        while (lines < kLines) {
            takeLine();
        }
        ASSERT_TRUE(c.ReadLine(line, 100));
        EXPECT_EQ(line, "all read") << readAhead;
    }

    // The same peer with a plain Send shows why SendReading is needed: the peer is stuck on its
    // replies and never reaches its reads, so the write runs into the 1 second time-out.
    LocalPeer peer(peerScript);
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1", peer.Port(), TlsMode::None, Quick(1000)));
    EXPECT_FALSE(c.Send(commands));
    EXPECT_EQ(c.LastError(), kNetTimedOut) << "a plain write waits on the peer";
    c.Close();
}

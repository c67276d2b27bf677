// The single-instance socket against real clients: silent ones, bursts,
// strangers and over-long lines, with the reader on its own thread.
#include "platform/instance_request.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/paths.h"
#include "tests/support/temp_folder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace mornbell;
using namespace mornbell::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Has two spaces in a row. A show request must carry exactly this text, or it counts as meant for
// another title.
const std::string kTitle = "Mornbell  1.3";

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the end of the
    // string.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// Returns -1 on failure. A Unix stream connection succeeds as soon as it is in the listen queue,
// so a valid descriptor does not yet mean that the server has accepted the client.
int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = Address(path);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Poll also reports a closed peer, so true means data or end of file. With 0 ms this is a
    // plain check without waiting.
    return poll(&p, 1, ms) == 1;
}

// What the server sent before it closed, within `ms`; "timeout" otherwise.
std::string AnswerOf(int fd, int ms = 5000) {
    std::string got;
    auto start = Clock::now();
    while (MsSince(start) < ms) {
        // Waiting in slices of 50 ms lets the loop check the time limit even when the server stays
        // silent.
        if (!Readable(fd, 50)) {
            continue;
        }
        char c;
        ssize_t n = read(fd, &c, 1);
        // End of file or an error ends the answer. An empty result thus means closed without a
        // word, which is not the same as "timeout".
        if (n <= 0) {
            return got;
        }
        got += c;
    }
    return "timeout";
}

// One whole client visit: connect, send the line with its newline, and read until the server
// closes. It blocks the calling thread, and several tests call it from the thread that later takes
// the requests, so the answer must come without anyone calling TakeRequests.
std::string Ask(const std::string& path, const std::string& line) {
    int fd = Connect(path);
    if (fd < 0) {
        return "no connection";
    }
    std::string text = line + "\n";
    // The server may have closed already; without the flag, SIGPIPE would end the test program.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer = AnswerOf(fd);
    close(fd);
    return answer;
}

class SingleInstanceSocket : public ::testing::Test {
protected:
    void Start(InstanceSocketReader::Limits limits = {}) {
        instance = std::make_unique<LinuxSingleInstance>(folder.Path(), limits);
        ASSERT_EQ(instance->Acquire(kTitle), SingleInstance::Outcome::Primary);
        ASSERT_GE(instance->RequestFd(), 0);
    }
    // Waits as the UI thread would, for the notifier's descriptor.
    SingleInstance::Requests WaitForRequests(int ms = 5000) {
        // On a timeout the result is empty, so a missing request shows as a count of 0 and the
        // test does not hang.
        if (!Readable(instance->RequestFd(), ms)) {
            return {};
        }
        return instance->TakeRequests();
    }
    void TearDown() override {
        for (int fd : silent) {
            close(fd);
        }
    }
    std::string Socket() const { return folder.Path() + "/Mornbell.sock"; }

    // Declared before the instance and so destroyed after it: the socket's folder outlives its
    // user.
    test::TempFolder folder;
    std::unique_ptr<LinuxSingleInstance> instance;
    std::vector<int> silent;
};

TEST_F(SingleInstanceSocket, SilentClientsNeverHoldUpTheUiThreadNorARealRequest) {
    Start();
    for (int i = 0; i < 5; ++i) {
        silent.push_back(Connect(Socket()));
        ASSERT_GE(silent.back(), 0);
    }
    // One more sends half a line and stops.
    silent.push_back(Connect(Socket()));
    // Nine characters and no newline, so the server holds an unfinished line that must not count
    // as a request.
    send(silent.back(), "show Morn", 9, MSG_NOSIGNAL);

    // What the UI thread does when its notifier fires: it must not wait for
    // the silent ones (a second each when they were read there).
    auto start = Clock::now();
    SingleInstance::Requests none = instance->TakeRequests();
    EXPECT_LT(MsSince(start), 200);
    EXPECT_EQ(none.shows, 0);
    EXPECT_FALSE(Readable(instance->RequestFd(), 100)) << "nothing complete waits";

    start = Clock::now();
    std::string answer;
    // The client needs its own thread because this one plays the UI thread and waits on the
    // descriptor. `answer` is read only after the join.
    std::thread second([&] { answer = Ask(Socket(), "show " + kTitle); });
    SingleInstance::Requests got = WaitForRequests();
    long long waited = MsSince(start);
    second.join();
    EXPECT_EQ(answer, "ok\n");
    EXPECT_EQ(got.shows, 1);
    // Six silent clients at a second each would take about 6000 ms, so a limit of 2000 tells the
    // two behaviours apart.
    EXPECT_LT(waited, 2000) << "the silent clients delayed the real request";
}

TEST_F(SingleInstanceSocket, ABurstOfConnectionsDoesNotCrowdOutARealRequest) {
    Start();
    // Counts attempts, not successes, so the wait below ends even if some connections fail.
    std::atomic<int> opened = 0;
    std::thread burst([&] {
        for (int i = 0; i < 200; ++i) {
            int fd = Connect(Socket());
            if (fd >= 0) {
                // Only this thread touches the list until the join, so it needs no lock.
                silent.push_back(fd);
            }
            ++opened;
        }
    });
    // The request goes in after at least 100 of the 200 attempts, with the rest of the burst free
    // to run beside it.
    while (opened < 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto start = Clock::now();
    std::string answer = Ask(Socket(), "show " + kTitle);
    long long waited = MsSince(start);
    burst.join();
    EXPECT_EQ(answer, "ok\n");
    EXPECT_LT(waited, 3000);
    // The "ok" came before anyone took the request; it has been waiting since then and is counted
    // once.
    EXPECT_EQ(WaitForRequests().shows, 1);
    // And once the burst is over.
    start = Clock::now();
    EXPECT_EQ(Ask(Socket(), "refresh"), "ok\n");
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(WaitForRequests().refreshes, 1);
}

TEST_F(SingleInstanceSocket, OnlyABoundedNumberOfClientsStayOpenAndEachHasADeadline) {
    InstanceSocketReader::Limits limits;
    limits.clients = 8;
    limits.deadlineMs = 60000; // only the bound closes them here
    Start(limits);
    for (int i = 0; i < 50; ++i) {
        silent.push_back(Connect(Socket()));
        ASSERT_GE(silent.back(), 0);
    }
    // Served after all 50 were accepted (in order).
    EXPECT_EQ(Ask(Socket(), "refresh"), "ok\n");
    int open = 0;
    for (int fd : silent) {
        // These clients sent no line and so are owed no answer, which is why readable is taken as
        // closed. With 8 places for 50 clients, at least 42 must be gone.
        open += Readable(fd, 0) ? 0 : 1; // closed by the server: end of file
    }
    EXPECT_LE(open, 8);
    EXPECT_GE(open, 1) << "the newest ones still wait for their line";

    for (int fd : silent) {
        close(fd);
    }
    // Without this, TearDown would close the same numbers again, and by then they could belong to
    // the second instance.
    silent.clear();
    // The first instance has to go before the next Start, which expects to become Primary in the
    // same folder.
    instance.reset();
    limits.deadlineMs = 300;
    Start(limits);
    int fd = Connect(Socket());
    silent.push_back(fd);
    auto start = Clock::now();
    // The client sends nothing, so only the 300 ms deadline can end this wait. The 10000 ms given
    // here lie well above the 5000 checked next, so a late close fails there.
    EXPECT_EQ(AnswerOf(fd, 10000), "") << "closed without an answer";
    EXPECT_LT(MsSince(start), 5000);
}

TEST_F(SingleInstanceSocket, ChangeNoticesArriveTogether) {
    Start();
    EXPECT_EQ(Ask(Socket(), ChangedLine(kChangedAccounts)), "ok\n");
    EXPECT_EQ(Ask(Socket(), ChangedLine(kChangedSettings)), "ok\n");
    EXPECT_EQ(Ask(Socket(), ChangedLine(kChangedAccounts)), "ok\n");
    EXPECT_EQ(Ask(Socket(), "changed everything"), "no\n");
    // The notices are joined as bits: accounts came twice and settings once, which gives one value
    // with two bits. The refused line adds none.
    EXPECT_EQ(WaitForRequests().changed, kChangedAccounts | kChangedSettings);
    // Taking the requests empties them, so the same change is not reported twice.
    EXPECT_EQ(instance->TakeRequests().changed, 0u);
}

TEST_F(SingleInstanceSocket, RefusesBadLinesOtherTitlesAndBalloonsBeyondTheRoom) {
    Start();
    EXPECT_EQ(Ask(Socket(), "show Mornbell  9.9"), "no\n");
    EXPECT_EQ(Ask(Socket(), "hello"), "no\n");
    EXPECT_EQ(Ask(Socket(), std::string(kRequestLineLimit + 10, 'a')), "no\n");
    // Refused lines must not wake the UI thread, so the descriptor stays quiet.
    EXPECT_FALSE(Readable(instance->RequestFd(), 50));

    // The room is compared with the balloons already waiting: with room for 1 and none waiting the
    // first is taken, and with one waiting the second is refused. Later changes of `room` take
    // effect on the next line sent.
    size_t room = 1;
    instance->SetBalloonRoom([&room] { return room; });
    BalloonNotice n{"Title", "first", 3000};
    std::string error;
    std::string line = EncodeBalloonNotice(n, error);
    EXPECT_EQ(Ask(Socket(), line), "ok\n");
    EXPECT_EQ(Ask(Socket(), line), "no\n") << "the one waiting takes the only room";
    SingleInstance::Requests got = WaitForRequests();
    ASSERT_EQ(got.balloons.size(), 1u);
    EXPECT_EQ(got.balloons[0].text, "first");
    room = 0;
    EXPECT_EQ(Ask(Socket(), line), "no\n");
    // Room for 100 cannot be what stops 20 lines, so the number taken shows the reader's own
    // bound. That works only while the default bound is not above 20. The answers are ignored
    // because lines past the bound may be refused.
    room = 100;
    for (int i = 0; i < 20; ++i) {
        Ask(Socket(), line);
    }
    EXPECT_EQ(WaitForRequests().balloons.size(), InstanceSocketReader::Limits().balloons)
        << "the reader's own bound";
}

TEST_F(SingleInstanceSocket, AnotherUsersProgramIsNotServed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    Start();
    // Open the way so that only the peer check stands between them.
    chmod(folder.Path().c_str(), 0777);
    chmod(Socket().c_str(), 0777);
    // The child only makes system calls: other threads may hold locks.
    sockaddr_un addr = Address(Socket());
    // Built before the fork, because allocating memory in the child could wait for a lock that
    // another thread held.
    std::string line = "show " + kTitle + "\n";
    pid_t child = fork();
    if (child == 0) {
        // The groups change first: once the user is no longer root, the process may not change
        // them. Exit codes 3, 4 and 5 tell a failed change of identity, a failed connection and a
        // wrong answer apart.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(3);
        }
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            _exit(4);
        }
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        char c;
        // Success needs the connection to end within 5 seconds without a single byte. _exit skips
        // the exit handlers and buffered output that the child inherited from the test program.
        _exit(Readable(fd, 5000) && read(fd, &c, 1) <= 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "closed without an answer";
    EXPECT_FALSE(Readable(instance->RequestFd(), 100));
    // The line itself was a valid show request, so a count of 0 shows that it was dropped because
    // of its sender.
    EXPECT_EQ(instance->TakeRequests().shows, 0);
}

TEST(InstanceRequest, ParsesEachKindAndNothingElse) {
    struct Case {
        std::string line;
        InstanceRequest::Kind kind;
    };
    std::string error;
    std::string balloon = EncodeBalloonNotice({"T", "text", 5000}, error);
    // Everything after "show " is the title, so a trailing space or an empty title gives
    // OtherTitle, while "show" without the space is Invalid. The other fixed words must match to
    // the last character. The final case is 5 characters over the limit and therefore Invalid,
    // although it begins like a show request.
    const Case cases[] = {
        {"show " + kTitle, InstanceRequest::Kind::Show},
        {"show " + kTitle + " ", InstanceRequest::Kind::OtherTitle},
        {"show ", InstanceRequest::Kind::OtherTitle},
        {"show", InstanceRequest::Kind::Invalid},
        {"refresh", InstanceRequest::Kind::Refresh},
        {"lock", InstanceRequest::Kind::Lock},
        {"lock ", InstanceRequest::Kind::Invalid},
        {"quit", InstanceRequest::Kind::Quit},
        {"quit now", InstanceRequest::Kind::Invalid},
        {"refresh ", InstanceRequest::Kind::Invalid},
        {"REFRESH", InstanceRequest::Kind::Invalid},
        {"changed accounts", InstanceRequest::Kind::Changed},
        {"changed settings", InstanceRequest::Kind::Changed},
        {"changed accounts filters", InstanceRequest::Kind::Invalid},
        {"changed ", InstanceRequest::Kind::Invalid},
        {balloon, InstanceRequest::Kind::Balloon},
        {"balloon 5000\tT", InstanceRequest::Kind::Invalid},
        {"setup 1", InstanceRequest::Kind::Setup},
        {"setup 5", InstanceRequest::Kind::Setup},
        {"setup 0", InstanceRequest::Kind::Invalid},
        {"setup 6", InstanceRequest::Kind::Invalid},
        {"setup 12", InstanceRequest::Kind::Invalid},
        {"setup -1", InstanceRequest::Kind::Invalid},
        {"setup ", InstanceRequest::Kind::Invalid},
        {"assistant test", InstanceRequest::Kind::Assistant},
        {"assistant mail", InstanceRequest::Kind::Assistant},
        {"assistant tip", InstanceRequest::Kind::Invalid},
        {"assistant test ", InstanceRequest::Kind::Invalid},
        {"", InstanceRequest::Kind::Invalid},
        {"show " + std::string(kRequestLineLimit, 'x'), InstanceRequest::Kind::Invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInstanceRequest(c.line, kTitle).kind, c.kind) << c.line.substr(0, 40);
    }
    EXPECT_EQ(ParseInstanceRequest(ShowLine(kTitle), kTitle).kind, InstanceRequest::Kind::Show);
    EXPECT_EQ(ParseInstanceRequest(RefreshLine(), kTitle).kind, InstanceRequest::Kind::Refresh);
    // Writing a line and parsing it again must give back the same area, for each area on its own.
    for (unsigned area : {kChangedAccounts, kChangedFilters, kChangedSettings, kChangedKillList}) {
        InstanceRequest r = ParseInstanceRequest(ChangedLine(area), kTitle);
        EXPECT_EQ(r.kind, InstanceRequest::Kind::Changed);
        EXPECT_EQ(r.changed, area);
    }
    // One line carries exactly one area, so a combination or 0 gives no line. A sender with two
    // changed areas needs two lines.
    EXPECT_EQ(ChangedLine(kChangedAccounts | kChangedFilters), "");
    EXPECT_EQ(ChangedLine(0), "");
    for (int request = kFirstSetupRequest; request <= kLastSetupRequest; ++request) {
        InstanceRequest r = ParseInstanceRequest(SetupLine(request), kTitle);
        EXPECT_EQ(r.kind, InstanceRequest::Kind::Setup);
        EXPECT_EQ(r.setupRequest, request);
    }
    // Numbers just outside the range give an empty line, matching the parser, which refuses "setup
    // 0" and "setup 6".
    EXPECT_EQ(SetupLine(0), "");
    EXPECT_EQ(SetupLine(6), "");
}

TEST(ComposeNotice, TravelsWholeOrIsRefused) {
    ComposeNotice n;
    n.to = "ann@example.net, bob@example.net";
    n.cc = "";
    n.subject = "Tab\\t and back\\slash";
    // Holds real tabs and line breaks beside a backslash followed by the letter n. Backslashes
    // must be escaped too, or the last part would come back as a line break.
    n.body = "Line one\r\n\tindented\r\n\\n is not a line break";
    n.attachments = {"/tmp/a file.txt", "/tmp/b"};
    std::string error;
    std::string line = EncodeComposeNotice(n, error);
    ASSERT_FALSE(line.empty()) << error;
    // A newline ends a request on the socket, so one inside the encoded text would cut the message
    // in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    InstanceRequest r = ParseInstanceRequest(line, kTitle);
    ASSERT_EQ(r.kind, InstanceRequest::Kind::Compose);
    EXPECT_EQ(r.compose.to, n.to);
    EXPECT_EQ(r.compose.subject, n.subject);
    EXPECT_EQ(r.compose.body, n.body);
    EXPECT_EQ(r.compose.attachments, n.attachments);

    struct Refused {
        ComposeNotice notice;
        const char* why;
    };
    ComposeNotice longBody;
    // The body alone fills the limit, so the keyword and the other fields push the line over it.
    longBody.body = std::string(kRequestLineLimit, 'x');
    ComposeNotice relative;
    // A relative path could mean another file in the receiving process, which may have a different
    // working directory.
    relative.attachments = {"notes.txt"};
    ComposeNotice lineBreak;
    // The subject may not hold a line break, although the body above may.
    lineBreak.subject = "a\nb";
    ComposeNotice many;
    many.attachments.assign(kComposeAttachmentLimit + 1, "/tmp/x");
    for (const Refused& c : {Refused{longBody, "longer"}, Refused{relative, "absolute"},
                             Refused{lineBreak, "control"}, Refused{many, "attachments"}}) {
        // Cleared so that the text of the previous case cannot satisfy the search for this one.
        error.clear();
        EXPECT_EQ(EncodeComposeNotice(c.notice, error), "") << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    EXPECT_EQ(ParseInstanceRequest("compose a\tb\tc", kTitle).kind, InstanceRequest::Kind::Invalid)
        << "too few fields";
    // Four fields, one more than the line above, so here it is the lone backslash at the end that
    // makes it invalid.
    EXPECT_EQ(ParseInstanceRequest("compose a\tb\tc\td\\", kTitle).kind,
              InstanceRequest::Kind::Invalid)
        << "a broken escape";
}

} // namespace

TEST(InstanceLock, HeldWhileACopyRunsAndAQuitRequestReachesIt) {
    test::TempFolder runtime;
    const char* was = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because changing the variable can invalidate the pointer from getenv.
    std::string before = was != nullptr ? was : "";
    // The lock check and the quit request take no folder, so they depend on the environment.
    // Pointing it at an empty folder keeps the test from finding, or ending, a copy that really
    // runs on this desktop.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_FALSE(InstanceLockHeld());
    std::string error;
    // With no copy running there is nobody to ask, so the call must fail and say why.
    EXPECT_FALSE(SendQuitRequest(error));
    EXPECT_FALSE(error.empty());
    {
        // Lives only inside this block; its destructor gives the lock back, which the check after
        // the block relies on.
        LinuxSingleInstance copy(PrivateRuntimeFolder());
        ASSERT_EQ(copy.Acquire(kTitle), SingleInstance::Outcome::Primary);
        EXPECT_TRUE(InstanceLockHeld());
        EXPECT_TRUE(SendQuitRequest(error)) << error;
        ASSERT_TRUE(Readable(copy.RequestFd(), 5000));
        // The request is only handed over and counted. The copy runs on until its owner acts on
        // it, so the lock is still held afterwards.
        EXPECT_EQ(copy.TakeRequests().quits, 1);
        EXPECT_TRUE(InstanceLockHeld()) << "asking does not take the lock";
    }
    EXPECT_FALSE(InstanceLockHeld());
    // An unset variable is not the same as an empty one, so it is removed again if it was not
    // there before.
    if (was != nullptr) {
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

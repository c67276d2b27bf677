// The help downloader's window: Cancel before and during a download, and a
// failed download told in a box, with the worker reporting through the UI
// bridge.
#include "common/language_table.h"
#include "helpfetch/ui/help_fetch_window.h"
#include "tests/support/temp_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::helpfetch;

namespace {

// A peer on 127.0.0.1 that takes connections and never says a word.
class SilentPeer {
public:
    // The address is zeroed first, so the port asked for is 0 and the kernel picks a free one;
    // getsockname then reads back which one it was. That keeps parallel runs from fighting over a
    // fixed port.
    SilentPeer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Nothing calls accept: the kernel completes the TCP handshake for connections in the
        // backlog, so a client gets connected and then waits for a TLS answer that does not come.
        listen(fd_, 4);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Tests the condition first and then every 20 ms until it holds or ms has passed. It must wait
// with qWait and not with a plain sleep, because the worker's reports reach the window through the
// event loop of this thread.
template <typename F> bool WaitUntil(F done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

struct Told {
    std::string text;
    int icon = 0;
};

class HelpFetchWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // 64 characters is the length of a SHA-256 in hex, so the source is well formed although
        // no test here gets as far as comparing it.
        source.sha256 = std::string(64, 'a');
        source.connectTimeoutSeconds = 5;
        source.stallSeconds = 30;
    }
    std::unique_ptr<CHelpFetchWindow> Make() {
        HelpFetchTexts texts;
        texts.question = "Pobrać pomoc po polsku?";
        auto w = std::make_unique<CHelpFetchWindow>(source, folder.Path(), texts);
        // Failures land in told in place of a box that would wait for a user. The lambda holds the
        // fixture's this pointer, so the window has to go before the fixture does; as a local of
        // each test body it does.
        w->tell = [this](QWidget*, const std::string& text, int icon) {
            told.push_back({text, icon});
        };
        return w;
    }

    test::TempFolder folder;
    HelpSource source;
    std::vector<Told> told;
};

TEST_F(HelpFetchWindow, CancelBeforeOkEndsWithoutADownload) {
    auto w = Make();
    w->show();
    EXPECT_EQ(w->Status()->text().toStdString(), "Pobrać pomoc po polsku?");
    w->CancelButton()->click();
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_FALSE(w->Running());
    EXPECT_TRUE(told.empty());
}

TEST_F(HelpFetchWindow, AFailedDownloadIsToldAndNothingIsWritten) {
    // The test counts on nothing listening on port 1, so that the connection is refused at once.
    source.url = "https://127.0.0.1:1/help_pl.html";
    auto w = Make();
    w->show();
    w->OkButton()->click();
    EXPECT_FALSE(w->OkButton()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told[0].icon, 16);
    EXPECT_NE(told[0].text.find("not installed"), std::string::npos) << told[0].text;
    EXPECT_EQ(w->Report().status, "failed");
    // A failed download still closes the window as Accepted; the outcome has to be read from
    // Report(), not from the dialog's result.
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(HelpFetchWindow, CancelStopsADownloadUnderWay) {
    SilentPeer peer;
    source.url = "https://127.0.0.1:" + std::to_string(peer.Port()) + "/help_pl.html";
    auto w = Make();
    w->show();
    w->OkButton()->click();
    // Clicking Cancel only after this text puts the cancel into a transfer under way and not into
    // the time before the connection.
    ASSERT_TRUE(WaitUntil([&] { return w->Status()->text().startsWith("Connected"); }))
        << w->Status()->text().toStdString();
    QElapsedTimer t;
    t.start();
    w->CancelButton()->click();
    EXPECT_FALSE(w->CancelButton()->isEnabled()) << "one cancel is enough";
    ASSERT_TRUE(WaitUntil([&] { return !w->Running(); }, 10000));
    // The limit lies far below the 30 seconds of stallSeconds, so an end this early comes from the
    // cancel and not from the stall limit.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(w->Report().status, "cancelled");
    EXPECT_TRUE(told.empty()) << "a cancel needs no box";
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget, and the tests create theirs inside
    // RUN_ALL_TESTS.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Checks that a failed attempt to open an address or start a program ends in a message box naming
 * it, and that success stays silent. Two of the tests put a lambda in place of the opener, so no
 * real handler runs there. A poll timer finds and accepts each box from inside the event loop, and
 * the test then compares the text it read.
 */
#include "common/language_table.h"
#include "platform/open_web_address.h"
#include "platform/ui/desktop_open.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace mornbell;

namespace {

// Closes the next box that opens and returns its text ("" when none came).
QString NextBoxText(int ms = 5000) {
    QString text;
    QElapsedTimer t;
    t.start();
    QTimer poll;
    // The callback also runs in the nested event loop of a modal box, so it can accept a box whose
    // caller has not yet returned.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
    poll.start(20);
    while (text.isEmpty() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return text;
}

class DesktopOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
    // The opener may be a lambda that refers to a test's local variables, so it must not stay set
    // after the test.
    void TearDown() override { platform::SetWebAddressOpener(nullptr); }
};

TEST_F(DesktopOpenTest, SaysSoWhenNothingOpensTheAddress) {
    std::atomic<int> asked{0};
    platform::SetWebAddressOpener([&](const std::string&) {
        ++asked;
        return false; // as xdg-open without a handler
    });
    platform::OpenOrExplain("mailto:someone@example.org", nullptr);
    QString text = NextBoxText();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(text.contains("mailto:someone@example.org")) << text.toStdString();
    EXPECT_TRUE(text.contains("Nothing on this desktop could open")) << text.toStdString();
}

TEST_F(DesktopOpenTest, QuietWhenTheDesktopOpenedItAndRefusedAddressesAreExplained) {
    platform::SetWebAddressOpener([](const std::string&) { return true; });
    platform::OpenOrExplain("https://example.org/", nullptr);
    EXPECT_TRUE(NextBoxText(500).isEmpty());
    // An address the handler would read as an option is never handed over.
    QTimer::singleShot(0, [] { platform::OpenOrExplain("--help", nullptr); });
    EXPECT_TRUE(NextBoxText().contains("--help"));
}

TEST_F(DesktopOpenTest, AProgramThatCannotStartIsNamed) {
    bool started = true;
    // Run from the event loop because the call may not return before its box is closed, and only
    // NextBoxText closes it. Starting `started` at true means that only a returned false passes.
    QTimer::singleShot(
        0, [&] { started = platform::StartOrExplain("/nonexistent/mail-program", "-x", nullptr); });
    QString text = NextBoxText();
    EXPECT_FALSE(started);
    EXPECT_TRUE(text.contains("/nonexistent/mail-program")) << text.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

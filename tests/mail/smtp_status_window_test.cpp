/*
 * Sends to a local port where no server is expected and checks that the status window ends up
 * showing the sender's own error text, with the server's address in it.
 */
#include "mail/smtp_sender.h"
#include "mail/ui/smtp_status_window.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace mornbell::mail;

namespace {

TEST(SmtpStatusWindow, ShowsTheLastTextOfAFailedSend) {
    // QApplication keeps references to argc and argv, so both must outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CSmtpStatusWindow window;
    window.show();
    SmtpSender sender;
    SmtpServer server = SmtpServer::Plain("127.0.0.1");
    server.port = 1;
    EXPECT_FALSE(sender.SendPlain("me@x.org", "you@y.net", "s", "b", server, &window));
    EXPECT_EQ(window.Text().toStdString(), sender.ErrorText);
    EXPECT_NE(sender.ErrorText.find("127.0.0.1"), std::string::npos);
}

} // namespace

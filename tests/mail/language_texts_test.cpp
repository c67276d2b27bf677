/*
 * Checks that error texts of the mail code are looked up in the language file and not built in. A
 * generated language file gives each own line a text that names its line number, so an expected
 * "text 1787" proves which line was used. The file goes into the process-wide language table, then
 * the network, POP3, header, account and SMTP functions are made to fail one after another. The
 * table is freed at the end.
 */
#include "common/language_table.h"
#include "common/own_lines.h"
#include "mail/outgoing_message.h"
#include "mail/pop3_session.h"
#include "mail/smtp_account.h"
#include "mail/smtp_sender.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// A language file whose own lines read "text N", with the placeholders of
// the English text, so that a text that does not come from its line shows.
void LoadMarkedLanguageFile() {
    std::string bytes;
    auto table = OwnLineTable();
    // The last entry's line ends the loop, so the table has to be in ascending order. Numbers
    // without an entry still get an empty line, which leaves no gaps in the file.
    for (int line = 1; line <= table.back().line; ++line) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04d:", line);
        std::string text;
        for (const OwnLineText& t : table) {
            if (t.line == line) {
                text = "text " + std::to_string(line);
                for (const char* p = t.english; *p != '\0'; ++p) {
                    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
                        // Both %s and %d become " %s", so an argument shows up after the number:
                        // error 77 gives "text 1791 77".
                        text += " %s";
                    }
                }
            }
        }
        bytes += prefix + text + "\r\n";
    }
    ProcessLanguageTable().LoadBytes(bytes);
}

// Binding to port 0 lets the system pick a free port, which getsockname reads back. The socket
// never listens and is closed, so a connection to that port is refused.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), size);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

TEST(LanguageTexts, ErrorTextsOfTheMailLogicComeFromTheLanguageFile) {
    test::TempSettingsStore store;
    LoadMarkedLanguageFile();
    EXPECT_EQ(NetErrorText(kNetTimedOut), "text 1787");
    EXPECT_EQ(NetErrorText(77), "text 1791 77");
    EXPECT_EQ(Pop3ErrorText(kPop3PassRejected), "text 1797");
    // This message is joined from three language lines, and their order is part of the check.
    EXPECT_EQ(Pop3ErrorText(kPop3NoStls), "text 1424 text 1420 text 1418");
    EXPECT_EQ(CheckOutgoingHeaders({"", "you@example.net", "", "s"}), "text 1811");
    // The line break in the subject would start a new header line, so the headers are refused.
    EXPECT_EQ(CheckOutgoingHeaders({"me@example.org", "you@example.net", "", "a\nb"}), "text 1816");
    EXPECT_EQ(CheckOutgoingHeaders({"me@example.org", "not one", "", "s"}), "text 1421 not one");

    SmtpAccount account;
    std::string error;
    EXPECT_FALSE(ReadSmtpAccount(77, account, error));
    EXPECT_EQ(error, "text 1817 77");

    SmtpSender noServer;
    EXPECT_FALSE(noServer.SendPlain("me@example.org", "you@example.net", "s", "b",
                                    SmtpServer::Plain(""), nullptr));
    EXPECT_EQ(noServer.ErrorText, "text 1804");
    SmtpServer closed = SmtpServer::Plain("127.0.0.1");
    closed.port = ClosedPort();
    SmtpSender refused;
    EXPECT_FALSE(refused.SendPlain("me@example.org", "you@example.net", "s", "b", closed, nullptr));
    // Only a part is compared, as the text may hold more than this line.
    EXPECT_NE(refused.ErrorText.find("text 1788"), std::string::npos) << refused.ErrorText;

    Pop3Session session;
    // POP3 commands end at a line break, so this user name would carry a second command. Connect
    // returns 0 and leaves the reason in LastResponse.
    EXPECT_EQ(session.Connect("127.0.0.1", "user\r\nPASS x", "pw", 110), 0);
    EXPECT_EQ(session.LastResponse(), "text 1795");
    // The table outlives the test, and later tests would read the marked texts. The checks above
    // are all EXPECT, which go on after a failure, so this line is still reached.
    ProcessLanguageTable().Free();
}

} // namespace

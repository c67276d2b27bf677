// The message an SMTP send streams, piece by piece, against the whole text
// the same message had when it was built in memory at once, byte for byte;
// and the sent copy written beside it.
#include "common/atomic_file.h"
#include "mail/email_file.h"
#include "mail/local_folders.h"
#include "mail/message_file_writer.h"
#include "mail/mime_header.h"
#include "mail/outgoing_message.h"
#include "mail/sent_folder_keeper.h"
#include "mail/smtp_sender.h"
#include "tests/mail/local_peer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::mail;
using test::LocalPeer;

namespace {

// Reads until `end` arrived or the peer closed, in large reads.
std::string ReadData(int fd, const std::string& end) {
    std::string got;
    char buf[65536];
    for (;;) {
        // Looks at the last bytes received alone, so `end` is found when it closes what has come
        // so far. This holds because the client stops sending after it and waits for the reply or
        // closes; it also spares searching a large message again after each read.
        size_t from = got.size() > end.size() ? got.size() - end.size() : 0;
        if (got.find(end, from) != std::string::npos) {
            return got;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Zero is a close and a negative value an error or timeout. What came before is still
        // returned, which lets a test examine a message that was broken off.
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
}

// The dialogue up to 354; then `data` gets everything up to the end-of-data
// line (or the close) and the reply is `finalReply`.
void Serve(int fd, std::string& data, const std::string& finalReply = "250 queued\r\n",
           const std::function<void()>& beforeData = nullptr) {
    LocalPeer::Write(fd, "220 hi\r\n");
    // Each command before DATA gets the same 250, so the number of recipients does not matter. The
    // loop ends when a line begins with DATA, and it relies on the client sending one.
    while (LocalPeer::ReadUntil(fd, "\r\n").rfind("DATA", 0) != 0) {
        LocalPeer::Write(fd, "250 ok\r\n");
    }
    if (beforeData) {
        // Runs while the client waits for 354, when no byte of the message has been sent yet.
        beforeData();
    }
    LocalPeer::Write(fd, "354 go\r\n");
    data = ReadData(fd, "\r\n.\r\n");
    LocalPeer::Write(fd, finalReply);
    // Waits for QUIT, or for the client's close, so that the connection is not dropped while the
    // client still reads the final reply.
    ReadData(fd, "QUIT\r\n");
}

SmtpServer Local(int port) {
    SmtpServer s = SmtpServer::Plain("127.0.0.1");
    s.port = port;
    s.timeoutMs = 5000;
    return s;
}

// Feeds the text as one piece, which gives the reference for the sender's output in many pieces.
std::string Stuffed(const std::string& text) {
    DotStuffer s;
    std::string out;
    s.Feed(text, out);
    return out;
}

// The message built whole in memory, as the sender did before it streamed.
std::string WholeMultipart(const OutgoingHeaders& h, const std::string& body,
                           const std::string& date, const std::string& id,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    // The head already ends with a delimiter, so the first part can follow directly. Each part
    // adds the delimiter for the next one, and the final "--" turns the last into the closing
    // mark. Without files it closes the head's own delimiter.
    std::string out = BuildMultipartHead(h, body, date, id);
    for (const auto& [name, bytes] : files) {
        out += AttachmentPartHead(name, ContentTypeTable::System().TypeOf(name));
        out += Base64Encode(bytes, name, nullptr);
        out += "\r\n\r\n";
        out += kMultipartDelimiter;
    }
    return out + "--";
}

// A linear congruential generator on unsigned numbers, whose overflow wraps by definition. The
// same seed gives the same bytes in each run, so a failure can be repeated.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Pieces as the keeper got them.
struct Pieces : SentCopyKeeper {
    size_t size = 0;
    std::string head;
    std::string whole;
    int begun = 0;
    int ended = 0;
    bool accepted = false;
    // Records the size announced before the message is streamed, to be compared later with what
    // really came. The first piece is kept twice: as the head, where the subject must already be
    // found, and as the start of the whole.
    void BeginSentCopy(size_t n, std::string_view first) override {
        ++begun;
        size = n;
        head = first;
        whole = first;
    }
    void AddToSentCopy(std::string_view piece) override { whole += piece; }
    bool EndSentCopy(bool ok) override {
        ++ended;
        accepted = ok;
        return ok;
    }
};

// The whole line of `data` that starts with `start`.
std::string Line(const std::string& data, const std::string& start) {
    // The CRLF put in front lets the first line of the data match like any other, and it keeps
    // `start` from matching inside a line. The result leaves out both line breaks: "Date: D\r\nTo:
    // x" gives "Date: D".
    std::string text = "\r\n" + data;
    size_t at = text.find("\r\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    size_t end = text.find("\r\n", at + 2);
    return text.substr(at + 2, end - at - 2);
}

constexpr size_t kLine = 57;        // input bytes of one base64 line
// 58,368 bytes are 1,024 full base64 lines and a multiple of three, so one read can be encoded
// without padding before the next. The cases go one or two bytes to either side of this, where a
// mistake in joining reads would show.
constexpr size_t kRead = 57 * 1024; // input bytes read at a time

// Sends each set of files through a local server and compares the wire with the message built in
// one go. The date and the message id are made during the send, so the expected text takes them
// from the wire and from the sender.
TEST(SmtpStream, AttachmentsGoOutAsTheWholeMessageWould) {
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        std::vector<std::string> names; // default: a<i>.bin
        std::string body;
    } cases[] = {
        {"empty file", {0}, {}, "b"},
        {"one to three bytes", {1, 2, 3}, {}, "b"},
        {"around one line", {kLine - 1, kLine, kLine + 1}, {}, "b"},
        {"around one read", {kRead - 1, kRead, kRead + 1}, {}, "b"},
        {"around two reads", {2 * kRead - 2, 2 * kRead + 2}, {}, "b"},
        // 65,536 bytes on the wire are one piece: about 48.5 KB of input.
        {"around one piece", {49664, 49665, 49666, 49667}, {}, "b"},
        {"a few pieces", {300001}, {}, "b"},
        {"names that are not ASCII",
         {10, 0},
         {"\xc5\x82\xc3\xb3"
          "d\xc5\xba.txt",
          "we\"ird \\name.dat"},
         "caf\xc3\xa9"},
        {"long body with dots",
         {kLine},
         {},
         [] {
             std::string b;
             for (int i = 0; i < 9000; ++i) {
                 // Each of the 9,000 lines starts with a dot, and every seventh is a dot alone, so
                 // stuffing is needed at each line start, wherever the pieces are cut.
                 b += i % 7 == 0 ? ".\r\n" : ".line " + std::to_string(i) + "\r\n";
             }
             return b;
         }()},
        {"no attachment bytes at all", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            std::string name = i < c.names.size() ? c.names[i] : "a" + std::to_string(i) + ".bin";
            files.push_back({name, Bytes(c.sizes[i], static_cast<unsigned>(i + c.sizes[i]))});
            paths.push_back(folder / name);
            // The stream is a temporary that closes at the end of the statement, so the bytes are
            // on disk before the sender opens the file.
            std::ofstream(paths.back(), std::ios::binary) << files.back().second;
        }
        std::string data;
        LocalPeer peer([&](int fd) { Serve(fd, data); });
        SmtpSender sender;
        Pieces keeper;
        sender.SetSentCopyKeeper(&keeper);
        OutgoingHeaders h{"me@x.org", "you@y.net", "", "With files"};
        ASSERT_TRUE(sender.SendWithAttachments(h.from, h.to, h.subject, c.body, Local(peer.Port()),
                                               paths, nullptr))
            << sender.ErrorText;
        std::string whole =
            WholeMultipart(h, c.body, Line(data, "Date: "), sender.MessageId(), files);
        // The multipart text has no line break at its end, and the wire shows one empty line
        // before the final dot. The byte count below includes the added dots and the end mark.
        EXPECT_EQ(data, Stuffed(whole) + "\r\n\r\n.\r\n");
        EXPECT_EQ(sender.DataBytesSent(), data.size());
        // The copy is the message before stuffing. Its size was given when the copy began, so the
        // sender has to work out the full length, base64 line breaks included, before it reads the
        // files through.
        EXPECT_EQ(keeper.whole, whole);
        EXPECT_EQ(keeper.size, whole.size());
        EXPECT_EQ(GetSubject(keeper.head), "With files");
        EXPECT_EQ(keeper.begun, 1);
        EXPECT_EQ(keeper.ended, 1);
        EXPECT_TRUE(keeper.accepted);
    }
}

TEST(SmtpStream, PlainMessagesOfAnySizeGoOutWhole) {
    // Runs from an empty body to about 113,000 bytes, which is more than one piece of 65,536.
    // Every fifth line is a lone dot, and every third ends in a bare LF that has to become CRLF.
    for (size_t lines : {0, 1, 3000, 12000}) {
        std::string body;
        for (size_t i = 0; i < lines; ++i) {
            body += i % 5 == 0 ? "." : "text " + std::to_string(i);
            body += i % 3 == 0 ? "\n" : "\r\n";
        }
        std::string data;
        LocalPeer peer([&](int fd) { Serve(fd, data); });
        SmtpSender sender;
        Pieces keeper;
        sender.SetSentCopyKeeper(&keeper);
        OutgoingHeaders h{"me@x.org", "you@y.net", "c@z.net", "Plain"};
        ASSERT_TRUE(
            sender.SendPlain(h.from, h.to, h.subject, body, Local(peer.Port()), nullptr, h.cc))
            << sender.ErrorText;
        std::string content = BuildPlainContent(h, body, Line(data, "Date: "), sender.MessageId());
        EXPECT_EQ(data, Stuffed(content) + "\r\n.\r\n") << lines;
        // The copy has two lines in front that the server is not sent, and the announced size must
        // count them.
        EXPECT_EQ(keeper.whole,
                  "Return-Path: <me@x.org>\r\nDelivered-To: <you@y.net>\r\n" + content);
        EXPECT_EQ(keeper.size, keeper.whole.size());
        EXPECT_EQ(GetSubject(keeper.head), "Plain");
    }
}

// What a file left in the sent folder holds; empty when there is none.
std::vector<std::filesystem::path> FilesIn(const std::string& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code a folder that was never made gives an empty range instead of an
    // exception, and so counts as holding no files.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        out.push_back(e.path());
    }
    return out;
}

TEST(SmtpStream, TheSentCopyIsTheRecordOfTheWholeMessage) {
    test::TempFolder data;
    test::TempFolder files;
    std::string bytes = Bytes(200000, 7);
    std::string path = files / "big.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    std::string wire;
    LocalPeer peer([&](int fd) { Serve(fd, wire); });
    SmtpSender sender;
    SentFolderKeeper keeper(data.Path(), "me@x.org", "Work");
    sender.SetSentCopyKeeper(&keeper);
    OutgoingHeaders h{"me@x.org", "you@y.net", "", "Kept"};
    ASSERT_TRUE(sender.SendWithAttachments(h.from, h.to, h.subject, "body", Local(peer.Port()),
                                           {path}, nullptr))
        << sender.ErrorText;
    ASSERT_FALSE(keeper.Path().empty()) << keeper.Error();
    std::string sent = MailFolderPath(data.Path(), kSentFolder);
    // Exactly one file may be there, the finished record, so nothing temporary is left beside it.
    EXPECT_EQ(FilesIn(sent), std::vector<std::filesystem::path>{keeper.Path()});
    CEmailFile record;
    ASSERT_TRUE(record.Read(keeper.Path()));
    EXPECT_EQ(record.m_strMessage, WholeMultipart(h, "body", Line(wire, "Date: "),
                                                  sender.MessageId(), {{"big.bin", bytes}}));
    EXPECT_EQ(record.m_strAccountName, "Work");
    EXPECT_EQ(record.m_strAccountAddress, "me@x.org");
    EXPECT_FALSE(record.m_bSpam);
    // Byte for byte the record a whole message makes.
    std::string stored;
    ASSERT_TRUE(ReadWholeFile(keeper.Path(), stored, 1 << 30));
    // Writing the record out again from the parsed fields must give the same bytes, so streaming a
    // record and storing a whole one may not drift apart.
    EXPECT_EQ(stored, record.Serialize());
}

// Fails a send in two ways: the server refuses after the full data, or the attachment turns out
// shorter than it was. In both the keeper has no path and the sent folder holds no file. The
// shrinking case stands last because it leaves the shared file cut down.
TEST(SmtpStream, AFailedSendLeavesNoCopy) {
    test::TempFolder data;
    test::TempFolder files;
    std::string path = files / "shrinks.bin";
    std::ofstream(path, std::ios::binary) << Bytes(300000, 3);
    struct Case {
        const char* what;
        const char* finalReply;
        bool shrink;
        const char* error;
    } cases[] = {
        {"refused at the end of the data", "554 no thanks\r\n", false, "554 no thanks"},
        {"file cut short while sending", "250 ok\r\n", true, "shrinks.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string wire;
        LocalPeer peer([&](int fd) {
            Serve(fd, wire, c.finalReply, [&] {
                if (c.shrink) {
                    // Cut from 300,000 to 100,000 bytes before the server allows the data, so the
                    // sender runs out of file while streaming. It must not end the message
                    // normally then, or the server would accept a damaged one.
                    std::filesystem::resize_file(path, 100000);
                }
            });
        });
        SmtpSender sender;
        SentFolderKeeper keeper(data.Path(), "me@x.org", "Work");
        sender.SetSentCopyKeeper(&keeper);
        EXPECT_FALSE(sender.SendWithAttachments("me@x.org", "you@y.net", "S", "b",
                                                Local(peer.Port()), {path}, nullptr));
        EXPECT_NE(sender.ErrorText.find(c.error), std::string::npos) << sender.ErrorText;
        EXPECT_TRUE(keeper.Path().empty());
        EXPECT_EQ(FilesIn(MailFolderPath(data.Path(), kSentFolder)),
                  std::vector<std::filesystem::path>{});
        if (c.shrink) {
            // The server never saw the end of the data, so it keeps nothing.
            EXPECT_EQ(wire.find("\r\n.\r\n"), std::string::npos);
        }
    }
}

TEST(MessageFileWriter, AWrongSizeOrAnAbandonedRecordLeavesNothing) {
    test::TempFolder data;
    const std::string message = "Subject: s\r\nMessage-ID: <a@b>\r\n\r\nbody";
    std::string folder = MailFolderPath(data.Path(), kSentFolder);
    // The message has 37 bytes, so 36 and 38 are declared. With 36 more arrives than was
    // announced, with 38 less.
    for (size_t declared : {message.size() - 1, message.size() + 1}) {
        MessageFileWriter w;
        // The writer may refuse at once, while adding or at the end. The test leaves that open and
        // asks that Finish() report the error and that no file remain.
        if (w.Begin(data.Path(), kSentFolder, declared, message.substr(0, 20), false, "", "")) {
            w.Add(message.substr(20));
        }
        StoreResult r = w.Finish();
        EXPECT_TRUE(r.path.empty());
        EXPECT_NE(r.error.find("unable to create a file"), std::string::npos);
        EXPECT_EQ(FilesIn(folder), std::vector<std::filesystem::path>{}) << declared;
    }
    {
        // This writer is given the complete message but goes out of scope without Finish(), so its
        // destructor has to remove what was written.
        MessageFileWriter w;
        ASSERT_TRUE(w.Begin(data.Path(), kSentFolder, message.size(), message, false, "", ""));
    }
    EXPECT_EQ(FilesIn(folder), std::vector<std::filesystem::path>{});
    MessageFileWriter w;
    // The first 34 bytes are the 33 of the headers with their empty line and the "b" of the body;
    // the rest follows through Add(). The two pieces must join without a gap, and the flag passed
    // here must come back as m_bSpam.
    ASSERT_TRUE(w.Begin(data.Path(), kSentFolder, message.size(), message.substr(0, 34), true,
                        "me@x", "acc"));
    ASSERT_TRUE(w.Add(message.substr(34)));
    StoreResult r = w.Finish();
    ASSERT_FALSE(r.path.empty()) << r.error;
    CEmailFile record;
    ASSERT_TRUE(record.Read(r.path));
    EXPECT_EQ(record.m_strMessage, message);
    EXPECT_TRUE(record.m_bSpam);
    EXPECT_EQ(FilesIn(folder).size(), 1u);
}

} // namespace

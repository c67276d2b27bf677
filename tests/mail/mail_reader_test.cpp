/*
 * Checks the window-free half of the mail reader: raw headers and a body go in, and marked-up
 * text, preview files, saved copies and mailto links come out. The preview tests pass a message
 * and an empty folder to PreparePreview, then compare the returned text and attachment list with
 * what lies on disk. Small tables drive the functions that judge a single string, so a new case
 * there is one more row. The file tests build their own temporary folders and look for anything
 * written, followed or removed outside them.
 */
#include "common/language_table.h"
#include "common/path_case.h"
#include "mail/mail_reader.h"
#include "mail/shown_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;

namespace {

// Opened in binary mode so that "\r\n" comes back byte for byte on any platform. A file that
// cannot be opened yields an empty string, so a missing file shows up as a failed comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The boundary is "B", so bodies used with these headers must separate their parts with "--B" and
// finish with "--B--". The last header ends in one line break and no blank line follows.
const char* kMultipartHeaders = "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"B\"\r\n";

// Builds one part, from its opening delimiter to the line break that the next delimiter needs
// before it. The caller passes the whole name parameter, either filename="..." or the encoded
// filename*=..., and adds the closing "--B--" after the last part.
std::string Attachment(const std::string& dispositionName, const std::string& content) {
    return "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; " +
           dispositionName + "\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + content + "\r\n";
}

TEST(MakeLinks, TableOfTexts) {
    struct Case {
        const char* text;
        const char* expected;
        int links;
    } cases[] = {
        {"see http://example.org/a now",
         "see <A HREF=\"http://example.org/a\" target=\"_new0\">http://example.org/a</A> now", 1},
        {"at the end http://example.org/a", "at the end http://example.org/a", 0},
        {"short http://a.b ok", "short <A HREF=\"http://a.b\" target=\"_new0\">http://a.b</A> ok",
         1},
        {"shorter http://a ok", "shorter http://a ok", 0},
        {"line https://example.org/x\r\nnext",
         "line <A HREF=\"https://example.org/x\" "
         "target=\"_new0\">https://example.org/x</A>\r\nnext",
         1},
        {"twice http://example.org/t and http://example.org/t again",
         "twice <A HREF=\"http://example.org/t\" target=\"_new0\">http://example.org/t</A> and "
         "<A HREF=\"http://example.org/t\" target=\"_new0\">http://example.org/t</A> again",
         1},
        {"HTTP://EXAMPLE.ORG/UP x",
         "<A HREF=\"HTTP://EXAMPLE.ORG/UP\" target=\"_new0\">HTTP://EXAMPLE.ORG/UP</A> x", 1},
        {"a http://example.org/1 b ftp://files.example.org/f c",
         "a <A HREF=\"http://example.org/1\" target=\"_new0\">http://example.org/1</A> b "
         "<A HREF=\"ftp://files.example.org/f\" target=\"_new1\">ftp://files.example.org/f</A> c",
         2},
        // An address inside another one, or one that begins another, is
        // never marked inside it.
        {"go http://example.org/?u=ftp://example.org/b x",
         "go <A HREF=\"http://example.org/?u=ftp://example.org/b\" "
         "target=\"_new0\">http://example.org/?u=ftp://example.org/b</A> x",
         1},
        {"http://example.org/x http://example.org/xy ",
         "<A HREF=\"http://example.org/x\" target=\"_new0\">http://example.org/x</A> "
         "<A HREF=\"http://example.org/xy\" target=\"_new1\">http://example.org/xy</A> ",
         2},
        // A short address ends the marking of its prefix, but not of the
        // addresses marked before it.
        {"http://example.org/1 http://a http://example.org/2 http://example.org/1 ",
         "<A HREF=\"http://example.org/1\" target=\"_new0\">http://example.org/1</A> "
         "http://a http://example.org/2 "
         "<A HREF=\"http://example.org/1\" target=\"_new0\">http://example.org/1</A> ",
         1},
    };
    for (const Case& c : cases) {
        // MakeLinks rewrites its argument in place, so each row works on a copy and the result is
        // read back from the same string.
        std::string text = c.text;
        EXPECT_EQ(MakeLinks(text), c.links) << c.text;
        EXPECT_EQ(text, c.expected);
    }
}

// There are two kinds of replacement. Marks that change the reading direction are spelled out, so
// U+202E becomes "[U+202E]", while control characters each become one U+FFFD. U+0085 takes two
// bytes in UTF-8 and still gives a single U+FFFD. Accents, the euro sign and emoji pass unchanged,
// as does a sequence cut off in the middle.
TEST(VisibleText, ControlsAndReorderingShowAsThemselves) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"invoice\u202Etxt.exe", "invoice[U+202E]txt.exe"},
        {"\u2066a\u2069\u200F\u061C", "[U+2066]a[U+2069][U+200F][U+061C]"},
        {"tab\tcr\rlf\n\x7F", "tab\uFFFDcr\uFFFDlf\uFFFD\uFFFD"},
        {"c1 \u0085 kept \u00E9\u20AC\U0001F600", "c1 \uFFFD kept \u00E9\u20AC\U0001F600"},
        {"cut \xE2\x80", "cut \xE2\x80"}, // left for the widget edge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
    }
}

// Gives each test a folder of its own to preview into, since GoogleTest builds a new fixture
// object for every test.
class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
    }
    test::TempFolder folder;
};

// One message goes through three views in the same folder. The body is declared text/plain, so its
// "<html>" must not turn it into an HTML message.
TEST_F(Preview, PlainTextIsEscapedAndLinkedOnlyInTheHtmlView) {
    std::string headers = "Subject: s\r\nContent-Type: text/plain\r\n";
    std::string body = "<script>alert(1)</script> <html> http://example.org/page end\r\nx";
    ReaderOptions o;
    o.view = kViewHtml;
    ReaderPreview html = PreparePreview(headers, body, o, folder.Path());
    EXPECT_TRUE(html.html);
    // Escaping and linking have to work together: the sender's tags must arrive as entities, while
    // the anchor added by the reader must stay real markup. Escaping after linking would spoil the
    // anchor.
    EXPECT_EQ(html.text.find("<script>"), std::string::npos);
    EXPECT_NE(html.text.find("&lt;script&gt;alert(1)&lt;/script&gt; &lt;html&gt;"),
              std::string::npos);
    EXPECT_NE(html.text.find("<A HREF=\"http://example.org/page\""), std::string::npos);
    // The tag is added in front of the line break, which itself stays in the text.
    EXPECT_NE(html.text.find("end<BR>\r\nx"), std::string::npos);
    EXPECT_EQ(html.path, folder / "email_preview.html");
    // The file and the returned text must be the same bytes, because a view may be loaded from
    // either.
    EXPECT_EQ(ReadAll(html.path), html.text);

    // The folder is deliberately the one just used, so that the leftover HTML file is there to be
    // removed.
    o.view = kViewPlain;
    ReaderPreview plain = PreparePreview(headers, body, o, folder.Path());
    EXPECT_FALSE(plain.html);
    EXPECT_EQ(plain.text.find("<A HREF"), std::string::npos);
    EXPECT_EQ(plain.path, folder / "email_preview.txt");
    EXPECT_FALSE(fs::exists(folder / "email_preview.html")) << "the folder is emptied first";

    o.view = kViewRawHeaders;
    // The headers already end in a line break and two more are put between them and the body, so
    // three stand in a row here. The markup in the body stays as it was sent.
    EXPECT_EQ(PreparePreview(headers, body, o, folder.Path()).text, headers + "\r\n\r\n" + body);
}

// The sender's own anchor must come through untouched, without a second one wrapped around its
// address, and the picture is appended after the text.
TEST_F(Preview, HtmlPartKeepsItsLinksAndGetsPicturesWhenAsked) {
    std::string body =
        "--B\r\nContent-Type: text/html\r\n\r\n<p>Hi <a href=\"http://x.org/\">x</a></p>\r\n" +
        Attachment("filename=\"pic.png\"", "PNGDATA") + "--B--\r\n";
    ReaderOptions o;
    o.view = kViewHtml;
    o.showPictures = true;
    ReaderPreview p = PreparePreview(kMultipartHeaders, body, o, folder.Path());
    EXPECT_TRUE(p.html) << "an HTML part is shown as HTML even without <html>";
    EXPECT_NE(p.text.find("<p>Hi <a href=\"http://x.org/\">x</a></p>"), std::string::npos);
    // The picture's address is a bare file name, so it resolves against the preview folder the
    // attachment was saved to.
    EXPECT_NE(p.text.find("<HR><IMG SRC=\"pic.png\"><BR>pic.png"), std::string::npos);
    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(p.attachments.Count(), 1u);
    // The line break before the next delimiter belongs to the delimiter, so it must not end up in
    // the saved file.
    EXPECT_EQ(ReadAll(p.attachments.savedPaths[0]), "PNGDATA");
}

// The scheme decides first, in either case: http, https and mailto pass, while ftp, file, data,
// javascript and smb do not. A space or line break then rules out even an http address, and so
// does a leading dash, which a started program could take for an option.
TEST(Links, OnlyWebAndMailAddressesMayOpen) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://example.org/", true},  {"HTTPS://example.org/a?b=c", true},
        {"mailto:a@example.org", true}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},  {"ftp://example.org/", false},
        {"data:text/html,x", false},    {"http://a b", false},
        {"http://a\nb", false},         {"", false},
        {"-http://x", false},           {"smb://host/share", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinkMayOpen(c.url), c.allowed) << c.url;
    }
}

// An empty result means the resource is refused. What may load is looked up by Content-ID, without
// regard to case, or as a file whose real location is in the preview folder.
TEST(Resources, OnlyPartsOfTheMessageAndFilesOfThePreviewFolderLoad) {
    test::TempFolder preview;
    test::TempFolder elsewhere;
    std::ofstream(preview / "pic.png") << "x";
    std::ofstream(elsewhere / "secret.png") << "y";
    // The link itself sits in the preview folder but its target does not, so a check of the path's
    // text alone would let it through.
    symlink((elsewhere / "secret.png").c_str(), (preview / "link.png").c_str());
    // The vectors run in parallel: index 0 in each describes the same attachment. References are
    // kept with their "cid:" prefix, as an HTML page writes them.
    AttachmentList a;
    a.names = {"pic.png"};
    a.types = {"image/png"};
    a.references = {"cid:Pic1@Example"};
    a.savedPaths = {preview / "pic.png"};
    a.sizes = {1};
    // Made canonical because the temporary folder may itself be reached through a link, and the
    // resolved path would then differ from the one it was created under.
    std::string inside = fs::canonical(preview / "pic.png").string();
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {
        {"cid:pic1@example", inside},
        {"CID:Pic1@Example", inside},
        {"cid:other@example", ""},
        {"pic.png", inside},
        {"file://" + preview / "pic.png", inside},
        {"http://127.0.0.1:1/pic.png", ""},
        {"//127.0.0.1/pic.png", ""},
        {"https://example.org/x.css", ""},
        {"../" + fs::path(elsewhere.Path()).filename().string() + "/secret.png", ""},
        {elsewhere / "secret.png", ""},
        {"file://" + elsewhere / "secret.png", ""},
        {"link.png", ""},
        {"missing.png", ""},
        {"data:image/png;base64,AAAA", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveResource(c.url, preview.Path(), a), c.expected) << c.url;
    }
}

// The names try a climb to a parent folder, an absolute path, encoded control characters and a
// bare "..". Each must be made harmless twice: when the preview saves the attachment, and again
// when the user saves a copy under the sender's name.
TEST_F(Preview, HostileAttachmentNamesStayInTheirFolders) {
    std::string body = "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n" +
                       Attachment("filename=\"../../x\"", "one") +
                       Attachment("filename=\"/tmp/absolute-mornbell\"", "two") +
                       Attachment("filename*=utf-8''ctl%01%0A%1Bname.txt", "three") +
                       Attachment("filename=\"..\"", "four") + "--B--\r\n";
    // Preview and target share one parent, so a name that climbs a single level out of either
    // would land in a folder that is examined at the end.
    test::TempFolder root;
    std::string preview = root / "preview";
    std::string target = root / "target";
    fs::create_directory(preview);
    fs::create_directory(target);
    ReaderOptions o;
    ReaderPreview p = PreparePreview(kMultipartHeaders, body, o, preview);
    // The text/plain part is the message itself and does not count as an attachment.
    ASSERT_EQ(p.attachments.Count(), 4u);
    for (size_t i = 0; i < p.attachments.Count(); ++i) {
        ASSERT_FALSE(p.attachments.savedPaths[i].empty());
        // Comparing the direct parent also rules out subfolders, which a slash left in the name
        // would ask for.
        EXPECT_EQ(fs::path(p.attachments.savedPaths[i]).parent_path(), fs::path(preview));
        std::string saved =
            SaveAttachmentCopy(p.attachments.savedPaths[i], p.attachments.names[i], target);
        ASSERT_FALSE(saved.empty()) << p.attachments.names[i];
        EXPECT_EQ(fs::path(saved).parent_path(), fs::path(target)) << saved;
        // The third name carries %01, %0A and %1B, which decode to control characters. The cast
        // matters where char is signed: bytes of 0x80 and above would turn negative and fail the
        // comparison.
        for (char c : fs::path(saved).filename().string()) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << saved;
        }
    }
    // Saving again never replaces the first copies.
    std::string again = SaveAttachmentCopy(p.attachments.savedPaths[0], "../../x", target);
    // Works out the path that the first pass of the loop must have used for this name, so the
    // second save has to choose a different one.
    std::string first = target + "/" + SafeFileComponent("../../x");
    EXPECT_NE(again, first);
    EXPECT_EQ(fs::path(again).parent_path(), fs::path(target));
    EXPECT_EQ(ReadAll(first), "one");
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-mornbell"));
    // Only the two folders made above belong directly under the root, so any entry that is not a
    // directory has slipped out of them.
    size_t outside = 0;
    for (const auto& e : fs::directory_iterator(root.Path())) {
        outside += e.is_directory() ? 0 : 1;
    }
    EXPECT_EQ(outside, 0u);
}

// Any one sign is enough: the ending of the name, the first bytes of the file, or its execute
// permission. With an empty path the name is judged alone.
TEST(Attachments, ProgramsAreKnownByNameOrContent) {
    test::TempFolder f;
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // "ELF" would become part of the number.
    std::ofstream(f / "elf.dat") << "\x7f"
                                    "ELF rest";
    std::ofstream(f / "script.txt") << "#!/bin/sh\necho";
    std::ofstream(f / "note.txt") << "plain";
    std::ofstream(f / "run.dat") << "plain";
    // Name and content are both harmless here, which leaves the permission bits as the only sign.
    chmod((f / "run.dat").c_str(), 0755);
    EXPECT_TRUE(IsExecutableAttachment("setup.EXE", ""));
    EXPECT_TRUE(IsExecutableAttachment("invoice.pdf.desktop", ""));
    // Trailing dots and spaces are passed over before the ending is read, so "run.sh. " still
    // counts as a shell script.
    EXPECT_TRUE(IsExecutableAttachment("run.sh. ", ""));
    EXPECT_TRUE(IsExecutableAttachment("elf.dat", f / "elf.dat"));
    EXPECT_TRUE(IsExecutableAttachment("script.txt", f / "script.txt"));
    EXPECT_TRUE(IsExecutableAttachment("run.dat", f / "run.dat"));
    EXPECT_FALSE(IsExecutableAttachment("note.txt", f / "note.txt"));
    EXPECT_FALSE(IsExecutableAttachment("photo.jpg", ""));
}

// A link to a folder is the dangerous case: following it while emptying would delete what it
// points to.
TEST(Folders, EmptyingRemovesLinksNotTheirTargets) {
    test::TempFolder preview;
    test::TempFolder keep;
    std::ofstream(keep / "precious") << "x";
    std::ofstream(preview / "old.txt") << "x";
    symlink(keep.Path().c_str(), (preview / "dirlink").c_str());
    symlink((keep / "precious").c_str(), (preview / "filelink").c_str());
    EXPECT_TRUE(EmptyFolder(preview.Path()));
    // The folder itself must remain too, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(preview.Path()));
    EXPECT_TRUE(fs::exists(keep / "precious"));
}

// Two identical messages must get two files, so the name cannot depend on the content alone.
TEST(Folders, MessagesForTheMailProgramGetFreshPrivateNames) {
    test::TempFolder f;
    std::string one = WriteMessageFile(f.Path(), "Subject: a", "body");
    std::string two = WriteMessageFile(f.Path(), "Subject: a", "body");
    ASSERT_FALSE(one.empty());
    EXPECT_NE(one, two);
    // The headers come without a final line break, so the writer supplies that break as well as
    // the blank line.
    EXPECT_EQ(ReadAll(one), "Subject: a\r\n\r\nbody");
    struct stat st {};
    ASSERT_EQ(stat(one.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. What is left must be read and
    // write for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// In a mailto link "?", "&" and "=" separate fields, so those coming from the message must be
// percent-encoded: "&body=" turns into "%26body%3D" and stays part of the subject. A percent sign
// is encoded as well, so "%20" in a subject becomes "%2520" and is not decoded into a space.
TEST_F(Preview, MailLinksCannotGainFields) {
    MessageRecord r;
    r.m_strSender = "Eve <eve@example.org?cc=victim@example.org>";
    r.m_strSubject = "hi&body=gotcha %20 ü";
    r.m_strHeaders = "To: me@example.org\r\n";
    r.m_strBody = "text";
    EXPECT_EQ(ReplyLink(r), "mailto:eve@example.org%3Fcc%3Dvictim@example.org?SUBJECT=Re:hi%26body%"
                            "3Dgotcha%20%2520%20%C3%BC");
    r.m_strSender = "plain@example.org";
    // Without angle brackets the whole sender is the address. Calling rfind with position 0 can
    // match only at the start, so 0 means the link begins with this text.
    EXPECT_EQ(ReplyLink(r).rfind("mailto:plain@example.org?SUBJECT=Re:", 0), 0u);
    std::string forward = ForwardLink(r);
    EXPECT_EQ(forward.rfind("mailto:?SUBJECT=Fw%3A%20hi%26body", 0), 0u);
    EXPECT_NE(forward.find("&BODY=%0D%0A-----%20Original%20Message"), std::string::npos);
    EXPECT_NE(forward.find("text"), std::string::npos);
    // Far longer than the 2048 characters the link may have. The body is then left out entirely,
    // not cut, while the heading above it stays.
    r.m_strBody = std::string(5000, 'z');
    std::string longForward = ForwardLink(r);
    EXPECT_LE(longForward.size(), 2048u);
    EXPECT_EQ(longForward.find("zzz"), std::string::npos);
    EXPECT_NE(longForward.find("Original%20Message"), std::string::npos);
}

// The sizes add up to 1536 bytes, and 1536 / 1024 gives "1.50 kb". An ignored message still counts
// in the total, in the size and, when not read, among the unread.
TEST(Statistics, CountsAndKilobytes) {
    std::vector<MessageRecord> records(3);
    records[0].m_nSize = 1024;
    records[0].m_bRead = true;
    records[1].m_nSize = 512;
    records[1].m_bIgnored = true;
    records[2].m_nSize = 0;
    PageStatistics s = ComputeStatistics(records);
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.unread, 2);
    EXPECT_EQ(s.ignored, 1);
    EXPECT_EQ(FormatKilobytes(s.kilobytes), "1.50 kb");
}

} // namespace

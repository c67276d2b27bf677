// The built-in reader and the attachments window on the offscreen platform,
// with hostile HTML and hostile names. Canary files outside the preview
// folder are watched with inotify: none of them may ever be opened.
#include "common/language_table.h"
#include "mail/mail_reader.h"
#include "mail/message_record.h"
#include "mail/ui/attachments_window.h"
#include "mail/ui/mail_browser.h"
#include "mail/ui/mail_reader_window.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;

namespace {

// Files that must stay unopened, each watched for IN_OPEN.
class Canaries {
public:
    // Non-blocking, so that Opened() can read until the queue is empty and then return instead of
    // waiting for an event.
    Canaries() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    // Closing the descriptor ends all of its watches at once.
    ~Canaries() { close(fd_); }

    // Writes the file first and watches it afterwards, otherwise the test's own open would be
    // reported. Every canary holds a real picture whatever its name, so a loader that reached one
    // would have no reason to reject it. Returns the path so that it can go straight into the
    // HTML.
    std::string Add(const std::string& path) {
        std::ofstream(path, std::ios::binary) << PngBytes();
        int wd = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        EXPECT_GE(wd, 0) << path;
        paths_[wd] = path;
        return path;
    }

    // Empties the queue and returns one path per open, in order and with repeats. The events are
    // used up, so a second call reports only what has happened since.
    std::vector<std::string> Opened() {
        std::vector<std::string> out;
        // The events are read in place through a pointer to inotify_event, so the buffer needs
        // that type's alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            // With a non-blocking descriptor an empty queue makes read return -1, which is the
            // normal way out of the loop.
            if (n <= 0) {
                return out;
            }
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // The kernel can also queue events nobody subscribed to, such as the end of a
                // watch, and these must not count as opens.
                if ((e->mask & IN_OPEN) != 0) {
                    out.push_back(paths_[e->wd]);
                }
                // Events vary in length: an optional name of len bytes follows the fixed part, so
                // stepping by the size of the struct alone could land inside a name.
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

    static std::string PngBytes() {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }

private:
    int fd_;
    // From watch descriptor to path, because an event carries only the number.
    std::map<int, std::string> paths_;
};

// The result is one unbroken line, ready to be the body of a base64 part.
std::string Base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Runs the test inside `folder`, so that Qt's own loaders, which read names
// relative to the working folder, would find the canaries put there.
class WorkingFolder {
public:
    // The working folder belongs to the whole process, so the old one is remembered before the
    // switch and restored by the destructor, even when a fatal check leaves the test early.
    explicit WorkingFolder(const std::string& folder) : old_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Asks `widget` for the tooltip at `pos`, as hovering does.
void Hover(QWidget* widget, QPoint pos) {
    // The event needs the point twice, relative to the widget and on the screen, since tooltips
    // are placed by screen position.
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

// Keeps the folders apart by role: the preview sits inside a private folder, while "outside" and
// "working" hold files the reader has no business with.
class ReaderWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // One level below the private folder, so that "../up.png" in a message points at a file
        // the test controls.
        fs::create_directory(privateFolder / "preview");
        preview = privateFolder / "preview";
    }

    // The tooltip belongs to the application, not to a window, and one left open would satisfy the
    // visibility check of the next test.
    void TearDown() override { QToolTip::hideText(); }

    MessageRecord Record(const std::string& headers, const std::string& body) {
        MessageRecord r;
        r.m_strHeaders = headers;
        r.m_strBody = body;
        r.m_strSubject = "s";
        return r;
    }

    // Runs the event loop while waiting, which a plain sleep would not do, and gives up after a
    // minute. Callers assert the result before they read the preview.
    static bool WaitForPreview(CEmailReader& reader) {
        return QTest::qWaitFor([&] { return !reader.Preparing(); }, 60000);
    }

    test::TempSettingsStore store;
    test::TempFolder privateFolder;
    test::TempFolder outside;
    test::TempFolder working;
    std::string preview;
    // Declared last and so destroyed first, which ends the watches before the folder objects go
    // away.
    Canaries canaries;
};

// The timer serves as a probe: it can tick only while the event loop of this thread is running, so
// ticks during the preparation show that the work is done elsewhere.
TEST_F(ReaderWindowTest, PreparesOffTheUiThreadUnderAWaitCursor) {
    std::string body;
    // At least one MiB of lines, each with a link of its own, so that preparing takes long enough
    // to be observed. The space after every address lets it be recognised as finished.
    for (int i = 0; body.size() < 1024 * 1024; ++i) {
        body += "line " + std::to_string(i) + " http://example.org/" + std::to_string(i) + " \r\n";
    }
    int ticks = 0;
    int ticksWhilePreparing = 0;
    QTimer timer;
    timer.setInterval(5);
    // The timer is connected before the reader exists, so the callback must cope with null until
    // the pointer is set.
    CEmailReader* watched = nullptr;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (watched != nullptr && watched->Preparing()) {
            ++ticksWhilePreparing;
        }
    });
    timer.start();
    CEmailReader reader(Record("Subject: s\r\nContent-Type: text/plain\r\n", body), preview);
    watched = &reader;
    EXPECT_TRUE(reader.Preparing()) << "the constructor does not wait for the preview";
    // Fatal, because the next line looks into the cursor.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ASSERT_TRUE(WaitForPreview(reader));
    EXPECT_GT(ticksWhilePreparing, 0) << "the event loop ran while the preview was prepared";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The closing tag is part of the search, so that address 7 is not mistaken for 70 or 700.
    EXPECT_NE(reader.Preview().text.find(">http://example.org/7</A> "), std::string::npos);
    EXPECT_TRUE(reader.Preview().html);

    // Views asked for in a row: the last one is what shows.
    reader.ShowView(kViewPlain);
    // Asked for while the plain view may still be in preparation, so a late result of the earlier
    // request must not replace this one.
    reader.ShowView(kViewRaw);
    // The view constants start one higher than the rows of the list, hence the subtraction.
    EXPECT_EQ(reader.ViewChoice()->currentIndex(), kViewRaw - 1);
    ASSERT_TRUE(WaitForPreview(reader));
    EXPECT_EQ(reader.Preview().text, body);
    EXPECT_FALSE(reader.Preview().html);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The large body keeps the preparation going when the inner block ends and the reader is
// destroyed.
TEST_F(ReaderWindowTest, AReaderClosedWhilePreparingLeavesNoWaitCursor) {
    std::string body(1024 * 1024, 'x');
    {
        CEmailReader reader(Record("Subject: s\r\n", body), preview);
        EXPECT_TRUE(reader.Preparing());
    }
    // Delivers whatever the abandoned preparation may still have queued, which must neither fail
    // nor bring the cursor back.
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Every canary stands for one route by which Qt could load a file: absolute path, file address,
// style sheet, page, table and cell background, parent folder, working folder and tooltip markup.
TEST_F(ReaderWindowTest, HostileHtmlLoadsNothingOutsideThePreviewFolder) {
    const std::string abs = canaries.Add(outside / "abs.png");
    const std::string file = canaries.Add(outside / "file.png");
    const std::string css = canaries.Add(outside / "style.css");
    const std::string bg = canaries.Add(outside / "bg.png");
    const std::string cell = canaries.Add(outside / "cell.png");
    const std::string tip = canaries.Add(outside / "tip.png");
    canaries.Add(privateFolder / "up.png");
    canaries.Add(working / "cwd.png");
    // A file whose name is literally "cid:broken". If a reference that gives no picture were
    // passed on to Qt as a file name, this is what it would open.
    canaries.Add(working / "cid:broken");
    WorkingFolder inWorking(working.Path());

    // The title attribute holds an img tag written in entities. Parsing the page decodes it, so it
    // is real markup by the time a tooltip is made from it.
    std::string html = "<html><head><link rel=\"stylesheet\" href=\"" + css +
                       "\"></head><body background=\"" + bg + "\">" + "<p>Hostile</p><img src=\"" +
                       abs + "\"><img src=\"file://" + file +
                       "\"><img src=\"../up.png\"><img src=\"cwd.png\">"
                       "<img src=\"cid:broken\"><img src=\"cid:good\">"
                       "<table background=\"" +
                       cell + "\"><tr><td background=\"" + cell +
                       "\">cell</td></tr></table>"
                       "<p><span title=\"&lt;img src='" +
                       tip + "'&gt;\">hover here for a tip</span></p></body></html>";
    // Two picture parts: "good" decodes to a valid PNG, "broken" to bytes that are no picture
    // although the part is declared as one.
    std::string body = "--B\r\nContent-Type: text/html\r\n\r\n" + html +
                       "\r\n--B\r\nContent-Type: image/png\r\nContent-ID: <good>\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" +
                       Base64(Canaries::PngBytes()) +
                       "\r\n--B\r\nContent-Type: image/png\r\nContent-ID: <broken>\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n" +
                       Base64("not a picture") + "\r\n--B--\r\n";
    CEmailReader reader(
        Record("Subject: s\r\nContent-Type: multipart/related; boundary=\"B\"\r\n", body), preview);
    ASSERT_TRUE(WaitForPreview(reader));
    ASSERT_TRUE(reader.Preview().html);
    reader.resize(800, 600);
    reader.show();
    QApplication::processEvents();
    reader.grab(); // lays out and paints, so every resource is asked for
    CMailBrowser* view = reader.Browser();
    EXPECT_TRUE(view->toPlainText().contains("Hostile"));
    // The page makes ten references to nine different addresses, the cell background being used
    // twice. The lower bound proves that loading was really attempted, without which an empty
    // canary list would mean nothing.
    EXPECT_GE(view->Requested(), 8);
    // Only the picture the message carries loads.
    EXPECT_EQ(view->Requested() - view->Refused(), 1);

    QTextCursor at = view->document()->find("hover here");
    ASSERT_FALSE(at.isNull());
    // Moves three characters into the phrase, so that the point hovered over lies well within the
    // span with the title.
    at.setPosition(at.selectionStart() + 3);
    // The viewport gets the event because it is the widget under the mouse, and cursorRect is
    // given in its coordinates.
    Hover(view->viewport(), view->cursorRect(at).center());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("&lt;img src=")) << "the title shows as text";
    reader.grab();

    // Checked last, after the tooltip and the second painting, so that opens caused by either are
    // included.
    EXPECT_EQ(canaries.Opened(), std::vector<std::string>());
}

// Names are shown in the list, in tooltips and after saving, and Qt treats text that looks like
// markup as rich text in many widgets. One name points to its canary by absolute path, the other
// relative to the working folder.
TEST_F(ReaderWindowTest, AttachmentNamesShowAsPlainTextWithReorderingMadeVisible) {
    canaries.Add(outside / "hover.png");
    canaries.Add(working / "saved.png");
    WorkingFolder inWorking(working.Path());
    test::TempFolder target;

    AttachmentList list;
    const std::string names[] = {"<img src='" + outside / "hover.png" + "'>.txt",
                                 "<img src='saved.png'>.txt", "invoice\u202Etxt.exe", "tab\there"};
    for (const std::string& name : names) {
        // The number is the count before this entry is added, giving file0 to file3. The files on
        // disk have plain names, so the hostile text lives only in the displayed name.
        std::string saved = privateFolder / ("file" + std::to_string(list.Count()));
        std::ofstream(saved) << "data";
        // All five vectors must grow together, since an attachment is found by the same index in
        // each.
        list.names.push_back(name);
        list.types.push_back("application/octet-stream");
        list.references.push_back("");
        list.savedPaths.push_back(saved);
        list.sizes.push_back(4);
    }
    CAttachmentsWindow w(list);
    w.show();
    QApplication::processEvents();
    w.grab();
    QTreeWidget* items = w.List();
    ASSERT_EQ(items->topLevelItemCount(), 4);
    EXPECT_EQ(items->topLevelItem(2)->text(0).toStdString(), "invoice[U+202E]txt.exe");
    EXPECT_EQ(items->topLevelItem(3)->text(0).toStdString(), "tab\uFFFDhere");
    for (int i = 0; i < items->topLevelItemCount(); ++i) {
        // Column 0 holds the name, and its rectangle is in viewport coordinates, which is why the
        // viewport is hovered over.
        Hover(items->viewport(), items->visualRect(items->model()->index(i, 0)).center());
        EXPECT_TRUE(QToolTip::isVisible()) << i;
        w.grab();
    }
    w.SetTargetFolder(target.Path());
    // Saving has to succeed for all four, even though two names contain slashes or quotes and one
    // a tab.
    EXPECT_EQ(w.SaveAll().size(), 4u);
    // Paints again, so that anything saving has put into the window is also drawn before the
    // canaries are read.
    w.grab();
    EXPECT_EQ(canaries.Opened(), std::vector<std::string>());
}

} // namespace

// Widgets need a QApplication, so it is created before any test runs and outlives them all.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

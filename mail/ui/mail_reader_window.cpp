/*
 * Shows one stored message in a dialog and prepares each view of it on a worker thread. ShowView
 * starts Prepare, or notes the view in pending_ while another is being prepared; the worker then
 * posts its result to Shown, which runs on the dialog's thread and fills the browser. At most one
 * worker runs per reader, and it must be joined before the next one starts. The chosen view and
 * the window's place are kept in the settings root. Reply, forward and delete are just signalled,
 * for the owner to carry out.
 */
#include "mail/ui/mail_reader_window.h"

#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "mail/mail_settings.h"
#include "mail/mime_header.h"
#include "mail/ui/attachments_window.h"
#include "mail/ui/mail_browser.h"
#include "mail/ui/plain_text.h"
#include "platform/open_web_address.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

namespace mornbell::mail {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The number is stored as decimal text. When the key cannot be opened the value is dropped without
// notice, as it is a mere convenience.
void WriteRoot(const char* name, long value) {
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) == 1) {
        root.WriteString(name, std::to_string(value));
    }
}

// Any answer but Yes counts as No, and No is the default button, so pressing Enter by habit does
// not open the link.
bool AskWithBox(const std::string& url) {
    QMessageBox box(QMessageBox::Question, Q(Lang(46)), OwnQ(kLineOpenLinkQuestion, {url}),
                    QMessageBox::Yes | QMessageBox::No);
    // The address comes from the message, so it must be shown literally and not be read as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// One mutex for all readers of the process, created on first use.
std::mutex& PreviewFolderMutex() {
    static std::mutex m;
    return m;
}

QLabel* HeaderLabel(const std::string& text) {
    auto* label = new QLabel(ShownText(text));
    label->setTextFormat(Qt::PlainText); // a header is never markup
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

CEmailReader::CEmailReader(MessageRecord record, std::string previewFolder, QWidget* parent)
    : QDialog(parent), record_(std::move(record)), folder_(std::move(previewFolder)),
      confirm_(AskWithBox) {
    setWindowTitle(ShownText(record_.m_strSubject));
    browser_ = new CMailBrowser;
    connect(browser_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { FollowLink(url); });

    auto* head = new QFormLayout;
    head->addRow(Q(Lang(108)), HeaderLabel(record_.m_strSender));
    head->addRow(Q(Lang(990)), HeaderLabel(DecodedHeader(record_.m_strHeaders, "To")));
    head->addRow(Q(Lang(109)), HeaderLabel(record_.m_strSubject));
    head->addRow(Q(Lang(110)), HeaderLabel(record_.m_strDate));

    viewChoice_ = new QComboBox;
    // The order of the entries fixes the view numbers: index 0 is view 1 and index 3 is view 4.
    for (int line = 343; line <= 346; ++line) {
        viewChoice_->addItem(Q(Lang(line)));
    }
    auto* reply = new QPushButton(Q(Lang(1350)));
    auto* forward = new QPushButton(Q(Lang(1351)));
    auto* remove = new QPushButton(Q(Lang(1353)));
    attachments_ = new QPushButton(Q(Lang(890)));
    auto* close = new QPushButton(Q(Lang(52)));
    connect(reply, &QPushButton::clicked, this, &CEmailReader::replyRequested);
    connect(forward, &QPushButton::clicked, this, &CEmailReader::forwardRequested);
    connect(remove, &QPushButton::clicked, this, &CEmailReader::deleteRequested);
    connect(attachments_, &QPushButton::clicked, this, [this] { OpenAttachments(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* bar = new QHBoxLayout;
    bar->addWidget(viewChoice_);
    bar->addWidget(reply);
    bar->addWidget(forward);
    bar->addWidget(remove);
    bar->addWidget(attachments_);
    bar->addStretch();
    bar->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(head);
    layout->addWidget(browser_, 1);

    int left = static_cast<int>(RootNumber(kReaderLeftValue));
    int top = static_cast<int>(RootNumber(kReaderTopValue));
    int cx = static_cast<int>(RootNumber(kReaderWidthValue));
    int cy = static_cast<int>(RootNumber(kReaderHeightValue));
    // Sizes that are missing or too small fall back to the default: a stored 0 by 0, or 200 by
    // 149, gives 720 by 560, and the stored position is then ignored too.
    if (cx >= 200 && cy >= 150) {
        setGeometry(left, top, cx, cy);
    } else {
        resize(720, 560);
    }

    long view = RootNumber(kReaderViewValue);
    // A stored number outside the known views opens the HTML view. This call needs viewChoice_ and
    // attachments_, so it has to come after they are created.
    ShowView(view >= kViewPlain && view <= kViewRawHeaders ? static_cast<int>(view) : kViewHtml);
    // Connected last because adding the first entry already changes the current index; an earlier
    // connection would have started a view and overwritten the stored one with 1.
    connect(viewChoice_, &QComboBox::currentIndexChanged, this, [this](int i) {
        ShowView(i + 1);
        WriteRoot(kReaderViewValue, i + 1);
    });
}

CEmailReader::~CEmailReader() {
    // A joinable worker means that Shown has not run, so its wait cursor is still set and is taken
    // back here. Destroying a std::thread that is still joinable would end the program.
    if (worker_.joinable()) {
        worker_.join();
        QGuiApplication::restoreOverrideCursor();
    }
    QRect g = geometry();
    WriteRoot(kReaderLeftValue, g.left());
    WriteRoot(kReaderTopValue, g.top());
    WriteRoot(kReaderWidthValue, g.width());
    WriteRoot(kReaderHeightValue, g.height());
}

void CEmailReader::ShowView(int view) {
    // Changes at once, so View() names the view asked for, which may not be on screen yet.
    view_ = view;
    // Without the blocker, setting the index would call the handler that calls ShowView again and
    // stores the view.
    QSignalBlocker block(viewChoice_);
    viewChoice_->setCurrentIndex(view - 1);
    if (preparing_) {
        // Just the last request is kept: asking for 2 and then 3 while 1 is prepared leaves 3, and
        // 2 is skipped.
        pending_ = view;
        return;
    }
    Prepare(view);
}

// worker_ must not be joinable here, since assigning to a running std::thread ends the program.
// ShowView checks preparing_ first, and Shown joins before it calls this. The settings are read
// anew each time, so a changed option takes effect with the next view.
void CEmailReader::Prepare(int view) {
    ReaderOptions options;
    options.view = view;
    options.activateUrls = RootNumber(kNoLinksValue) == 0;
    options.showPictures = RootNumber(kShowPicturesValue) != 0;
    preparing_ = true;
    pending_ = 0;
    // preview_ still describes the previous view while the worker refills the folder, so its
    // attachments cannot be opened from the button meanwhile.
    attachments_->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The worker only decodes and writes the preview folder; what it made
    // reaches the widgets through the event loop. The destructor waits for
    // it, so `this` outlives it, and a result posted to a reader that is
    // gone is dropped with its events.
    worker_ = std::thread([this, view, options, headers = record_.m_strHeaders,
                           body = record_.m_strBody, folder = folder_] {
        ReaderPreview preview;
        {
            // Readers share the preview folder: one fills it at a time.
            std::lock_guard lock(PreviewFolderMutex());
            preview = PreparePreview(headers, body, options, folder);
        }
        // Posted after the lock is released, so another reader can start filling the folder while
        // this result waits in the queue.
        QMetaObject::invokeMethod(
            this, [this, view, p = std::move(preview)]() mutable { Shown(view, std::move(p)); },
            Qt::QueuedConnection);
    });
}

void CEmailReader::Shown(int view, ReaderPreview preview) {
    // The worker has already posted its result, so this hardly waits; it makes worker_ free for
    // the next Prepare.
    worker_.join();
    preparing_ = false;
    // Each setOverrideCursor in Prepare needs exactly one restore, because Qt keeps these cursors
    // on a stack.
    QGuiApplication::restoreOverrideCursor();
    int next = std::exchange(pending_, 0);
    // A result overtaken by another request is dropped without previewShown. If the user came back
    // to the view just prepared, next equals view and the result is used.
    if (next != 0 && next != view) {
        Prepare(next);
        return;
    }
    preview_ = std::move(preview);
    // Has to come before the text is set: pictures in the HTML are looked up through loadResource,
    // which uses this folder and these attachments.
    browser_->SetResources(folder_, preview_.attachments);
    if (preview_.path.empty()) {
        browser_->clear(); // the preview could not be written
    } else if (preview_.html) {
        browser_->setHtml(Q(preview_.text));
    } else {
        browser_->setPlainText(Q(preview_.text));
    }
    attachments_->setEnabled(preview_.attachments.Count() > 0);
    emit previewShown();
}

// The same encoded string is checked, shown to the user and opened. The check comes first, so the
// user is not asked about a link that would be refused anyway.
bool CEmailReader::FollowLink(const QUrl& url) {
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (!LinkMayOpen(address) || !confirm_(address)) {
        return false;
    }
    return platform::OpenWebAddress(address);
}

// Each call opens a further window that does not block the reader. The window deletes itself when
// closed, so the returned pointer must not be kept beyond that.
CAttachmentsWindow* CEmailReader::OpenAttachments() {
    auto* window = new CAttachmentsWindow(preview_.attachments, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

} // namespace mornbell::mail

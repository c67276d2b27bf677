/*
 * Builds the compose window, checks the recipients and the account, and sends the message on a
 * worker thread. Send copies the widgets' contents into a SendJob, so the worker never reads a
 * widget; progress and result come back as queued calls on the window's thread, where Finish ends
 * the busy state. alive_ and a QPointer guard those calls, so one that arrives after the window is
 * gone does nothing. While sending_ is set the window refuses to close. The To and Cc lists are
 * stored once per window, by whichever closing step comes first.
 */
#include "mail/ui/quick_send_dialog.h"

#include "common/bounded_thread.h"
#include "common/confirmation.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/quick_send.h"
#include "mail/sent_folder_keeper.h"
#include "mail/smtp_account.h"
#include "mail/smtp_sender.h"
#include "platform/ui/desktop_open.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>

namespace mornbell::mail {
namespace {

constexpr const char* kPromotionValue = "_Email_SEND_add_adv";
constexpr const char* kKeepCopyValue = "_Email_SEND_keep_cop";
constexpr const char* kCloseAfterSendValue = "_send_email_confirm_close";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// On means that the stored text starts with 1, so "1" and "10" count as on; "0", an empty text and
// a key that does not open count as off.
bool RootFlag(const char* name) {
    CSettingsKey key;
    return key.Open(Hive::CurrentUser, kSettingsRoot) && key.Text(name).rfind('1', 0) == 0;
}

void StoreRootFlag(const char* name, bool on) {
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kSettingsRoot)) {
        key.WriteString(name, on ? "1" : "0");
    }
}

QuickSendBoxes DefaultBoxes() {
    QuickSendBoxes b;
    b.error = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Critical, L(45), text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText); // server replies are not markup
        box.exec();
    };
    b.askClose = [](QWidget* parent) {
        ConfirmSetup c;
        c.valueName = kCloseAfterSendValue;
        c.message = Lang(1278);
        c.title = Lang(404);
        c.iconKind = kIconQuestion;
        c.buttonSet = kButtonsYesNo;
        c.checkText = Lang(429);
        CConfirmDialog box(c, parent);
        return box.Run() == 1;
    };
    b.pickFile = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent, L(901)); };
    return b;
}

// The window's texts of one send, copied so that the worker owns them.
struct SendJob {
    SmtpAccount account;
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;
    bool keepCopy = false;
    std::string dataFolder;
};

// Progress texts go to the window's title, on the window's thread.
class TitleSink : public SmtpStatusSink {
public:
    TitleSink(QPointer<CQuickSendDialog> window, std::shared_ptr<std::atomic<bool>> alive)
        : window_(std::move(window)), alive_(std::move(alive)) {}
    // Runs on the worker. The converted text and both guards are copied into the call, because
    // this sink lives on the worker's stack and may be gone when the window's thread gets to it.
    void ShowStatus(const std::string& text) override {
        QString t = Q(text);
        QPointer<CQuickSendDialog> w = window_;
        auto alive = alive_;
        QMetaObject::invokeMethod(
            qApp,
            [w, alive, t] {
                // Tested on the thread that also destroys the window, so it cannot vanish between
                // the test and the use. The flag goes down at the start of the window's
                // destructor, the QPointer only later in a base class.
                if (*alive && w) {
                    w->setWindowTitle(t);
                }
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<CQuickSendDialog> window_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

// Makes the entered text the newest entry: with a, b, c listed and c in the field, the list
// becomes c, a, b. Empty text changes nothing. The text is read first because removing the current
// item can change the field.
void MoveComboToTop(QComboBox* box) {
    QString text = box->currentText();
    if (text.isEmpty()) {
        return;
    }
    int old = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (old >= 0) {
        box->removeItem(old);
    }
    box->insertItem(0, text);
    box->setCurrentIndex(0);
}

// Returns the listed items only. Text in the field joins them through MoveComboToTop, so an
// address typed without a Send does not reach the stored history.
std::vector<std::string> ComboItems(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) {
        items.push_back(box->itemText(i).toStdString());
    }
    return items;
}

} // namespace

QuickSendBoxes& QuickSendPrompts() {
    static QuickSendBoxes boxes = DefaultBoxes();
    return boxes;
}

// copyError is filled only after a successful send, so Finish can report it as a side note without
// calling the send failed.
struct CQuickSendDialog::Outcome {
    bool sent = false;
    std::string error;
    std::string copyError;
};

CQuickSendDialog::CQuickSendDialog(std::string dataFolder, const ComposeRequest& request,
                                   QWidget* parent)
    : QDialog(parent), dataFolder_(std::move(dataFolder)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    setObjectName("CQuickSendDialog");
    setWindowTitle(L(1275));

    from_ = new QComboBox;
    from_->setAccessibleName(L(108));
    // Every account gets a row, in the snapshot's order, because Send passes the row number to
    // ReadSmtpAccount as the account's number. Leaving accounts out here would shift those
    // numbers.
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        from_->addItem(Q(a.m_strEmail + "  (" + a.m_strSmtpServer + ")"));
    }
    int account = request.account < 0 ? 0 : request.account;
    if (account < from_->count()) {
        from_->setCurrentIndex(account);
    }

    SendHistory history = LoadSendHistory();
    auto editableCombo = [](const std::vector<std::string>& items, const std::string& text,
                            const QString& name) {
        auto* box = new QComboBox;
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(name);
        for (const std::string& item : items) {
            box->addItem(Q(item));
        }
        // Set after the items: the first item added to an empty combo box becomes current and
        // fills the field, so without this a new message would open addressed to the first history
        // entry.
        box->setEditText(Q(text));
        return box;
    };
    to_ = editableCombo(history.to, request.to, L(990));
    cc_ = editableCombo(history.cc, request.cc, L(1287));
    subject_ = new QLineEdit(Q(request.subject));
    subject_->setAccessibleName(L(109));
    body_ = new QPlainTextEdit;
    body_->setPlainText(Q(request.body));
    body_->setAccessibleName(L(1274));
    body_->setMinimumSize(420, 180);

    auto* form = new QFormLayout;
    form->addRow(L(108), from_);
    form->addRow(L(990), to_);
    form->addRow(L(1287), cc_);
    form->addRow(L(109), subject_);

    auto* attachBox = new QGroupBox(L(890));
    attachmentList_ = new QListWidget;
    attachmentList_->setAccessibleName(L(890));
    attachmentList_->setMaximumHeight(90);
    add_ = new QToolButton;
    add_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    add_->setToolTip(L(901));
    add_->setAccessibleName(L(901));
    auto* attachRow = new QHBoxLayout(attachBox);
    attachRow->addWidget(attachmentList_, 1);
    attachRow->addWidget(add_, 0, Qt::AlignTop);
    connect(add_, &QToolButton::clicked, this, [this] {
        QString path = QuickSendPrompts().pickFile(this);
        if (!path.isEmpty()) {
            AddAttachment(path.toStdString());
        }
    });

    promotion_ = new QCheckBox(L(1283));
    // Set before the signal is connected, so showing the stored value does not write it back.
    promotion_->setChecked(RootFlag(kPromotionValue));
    connect(promotion_, &QCheckBox::toggled, this,
            [](bool on) { StoreRootFlag(kPromotionValue, on); });
    keepCopy_ = new QCheckBox(L(1370));
    keepCopy_->setChecked(RootFlag(kKeepCopyValue));
    connect(keepCopy_, &QCheckBox::toggled, this,
            [](bool on) { StoreRootFlag(kKeepCopyValue, on); });

    send_ = new QPushButton(L(1276));
    send_->setDefault(true);
    cancel_ = new QPushButton(L(51));
    connect(send_, &QPushButton::clicked, this, &CQuickSendDialog::Send);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(L(1274)));
    layout->addWidget(body_, 1);
    layout->addWidget(attachBox);
    layout->addWidget(promotion_);
    layout->addWidget(keepCopy_);
    layout->addLayout(buttons);

    for (const std::string& path : request.attachments) {
        AddAttachment(path);
    }
}

// Also covers a window deleted without being closed, for example with its parent. The combo boxes
// can still be read here, since child widgets are deleted later, in the base class.
CQuickSendDialog::~CQuickSendDialog() {
    *alive_ = false;
    SaveHistories();
}

bool CQuickSendDialog::AddAttachment(const std::string& path) {
    for (const std::string& p : attachments_) {
        if (p == path) {
            QApplication::beep();
            return false;
        }
    }
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        // On failure file_size returns the largest value of its type, which would pass for a huge
        // file. A file that cannot be measured is still listed, with size 0.
        size = 0;
    }
    // attachments_ and the list widget grow together, so row n of the list is attachments_[n];
    // RemoveSelectedAttachment relies on this.
    attachments_.push_back(path);
    static QFileIconProvider icons;
    auto* item = new QListWidgetItem(icons.icon(QFileInfo(Q(path))), Q(AttachmentLine(path, size)));
    item->setToolTip(Q(path));
    attachmentList_->addItem(item);
    return true;
}

void CQuickSendDialog::RemoveSelectedAttachment() {
    int row = attachmentList_->currentRow();
    if (row < 0 || row >= static_cast<int>(attachments_.size()) || sending_) {
        return;
    }
    delete attachmentList_->takeItem(row);
    attachments_.erase(attachments_.begin() + row);
}

void CQuickSendDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && attachmentList_->hasFocus()) {
        RemoveSelectedAttachment();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Qt stacks override cursors, so each SetBusy(true) needs exactly one SetBusy(false): Send makes
// the first call after its last early return, Finish the second.
void CQuickSendDialog::SetBusy(bool busy) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{from_, to_, cc_, subject_, body_, attachmentList_, add_,
                                         promotion_, keepCopy_, send_, cancel_}) {
        w->setEnabled(!busy);
    }
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void CQuickSendDialog::Send() {
    if (sending_) {
        return;
    }
    MoveComboToTop(to_);
    MoveComboToTop(cc_);
    std::string to = to_->currentText().toStdString();
    std::string cc = cc_->currentText().toStdString();
    if (!RecipientsUsable(to)) {
        QuickSendPrompts().error(this, L(1280));
        to_->setFocus();
        return;
    }
    if (!cc.empty() && !RecipientsUsable(cc)) {
        QuickSendPrompts().error(this, L(1280));
        cc_->setFocus();
        return;
    }
    SendJob job;
    std::string why;
    // The row is -1 when there are no accounts; testing it first keeps that value away from
    // ReadSmtpAccount. Both failures show the same text.
    if (from_->currentIndex() < 0 || !ReadSmtpAccount(from_->currentIndex(), job.account, why)) {
        QuickSendPrompts().error(this, L(1277));
        return;
    }
    job.to = to;
    job.cc = cc;
    job.subject = subject_->text().toStdString();
    job.body = BodyToSend(body_->toPlainText().toStdString(), promotion_->isChecked());
    job.attachments = attachments_;
    job.keepCopy = keepCopy_->isChecked();
    job.dataFolder = dataFolder_;

    // Raised only after the checks, so a refused message leaves the window usable. From here on
    // closeEvent, done and a second Send turn back until Finish runs.
    sending_ = true;
    SetBusy(true);
    QPointer<CQuickSendDialog> self(this);
    auto alive = alive_;
    // The worker owns its copies; it reports back only while the window lives.
    BoundedThread([job = std::move(job), self, alive] {
        TitleSink sink(self, alive);
        SmtpSender sender;
        SentFolderKeeper keeper(job.dataFolder, job.account.email, job.account.shortName);
        if (job.keepCopy) {
            sender.SetSentCopyKeeper(&keeper);
        }
        Outcome outcome;
        if (job.attachments.empty()) {
            outcome.sent = sender.SendPlain(job.account.email, job.to, job.subject, job.body,
                                            job.account.server, &sink, job.cc);
        } else {
            outcome.sent =
                sender.SendWithAttachments(job.account.email, job.to, job.subject, job.body,
                                           job.account.server, job.attachments, &sink, job.cc);
        }
        outcome.error = sender.ErrorText;
        if (outcome.sent && job.keepCopy && keeper.Path().empty()) {
            outcome.copyError = keeper.Error();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, alive, outcome] {
                if (*alive && self) {
                    self->Finish(outcome);
                }
            },
            Qt::QueuedConnection);
    }).WaitFor(0);
}

// Runs on the window's thread. sending_ is cleared first, since accept() at the end goes through
// done(), which refuses while it is set. sendFinished goes out before the message boxes, so
// listeners need not wait for a click.
void CQuickSendDialog::Finish(const Outcome& outcome) {
    sending_ = false;
    SetBusy(false);
    setWindowTitle(L(1275));
    emit sendFinished(outcome.sent);
    if (!outcome.sent) {
        QuickSendPrompts().error(this, L(1279) + "\n" + L(440) + Q(outcome.error));
        return;
    }
    if (!outcome.copyError.empty()) {
        QuickSendPrompts().error(this, Q(OwnText(kLineSentCopyNotKept, {outcome.copyError})));
    }
    if (QuickSendPrompts().askClose(this)) {
        accept();
    }
}

// One closing can call this three times, from closeEvent, from done and from the destructor; the
// flag lets only the first write.
void CQuickSendDialog::SaveHistories() {
    if (historiesSaved_) {
        return;
    }
    historiesSaved_ = true;
    SendHistory history;
    history.to = ComboItems(to_);
    history.cc = ComboItems(cc_);
    SaveSendHistory(history);
}

void CQuickSendDialog::closeEvent(QCloseEvent* event) {
    if (sending_) {
        event->ignore();
        return;
    }
    SaveHistories();
    QDialog::closeEvent(event);
}

// accept, reject, Cancel and Escape all end up here, so this test is what keeps them from closing
// a window that is still sending. Staying open lets Finish report the result.
void CQuickSendDialog::done(int result) {
    if (sending_) {
        return;
    }
    SaveHistories();
    QDialog::done(result);
}

void OpenComposer(const ComposeRequest& request, const std::string& mailLink,
                  const std::string& dataFolder, QWidget* parent) {
    if (!RootFlag(kOwnSenderValue)) {
        platform::OpenOrExplain(mailLink, parent);
        return;
    }
    auto* window = new CQuickSendDialog(dataFolder, request, parent);
    // The window deletes itself on closing, so callers get no pointer to it; show() does not
    // block, and OpenComposer returns while it is open.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace mornbell::mail

/*
 * Builds the five pages of setup, each a dialog that ends with a PageAnswer and is then asked for
 * what the user chose. The language page uses fixed English texts, while the others take theirs
 * from the language table, which therefore has to be loaded before they are built. The copy page
 * differs from the rest: it starts by itself once shown, runs RunCopyStep on a worker thread and
 * closes when that is over. Widgets are touched on the GUI thread only, and the worker reaches
 * them through queued calls.
 */
#include "installer/ui/setup_dialogs.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "installer/folder_rules.h"
#include "installer/install_settings.h"
#include "installer/ui/payload.h"
#include "platform/single_instance.h"
#include "platform/ui/message_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace mornbell::installer {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString LangQ(int line) {
    return Q(Lang(line));
}

QString StepCaption(int step) {
    return Q(OwnText(kLineSetupStep, {std::to_string(step)}));
}

// OK, "<<" and Cancel in one row; each ends the page with its answer.
QHBoxLayout* PageButtons(QDialog* page, const QString& ok, bool back, const QString& cancel,
                         QPushButton** okButton) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    if (back) {
        auto* b = new QPushButton("<<", page);
        QObject::connect(b, &QPushButton::clicked, page, [page] { page->done(kPageBack); });
        row->addWidget(b);
    }
    auto* o = new QPushButton(ok, page);
    o->setDefault(true);
    QObject::connect(o, &QPushButton::clicked, page, [page] { page->done(kPageOk); });
    row->addWidget(o);
    if (!cancel.isEmpty()) {
        auto* c = new QPushButton(cancel, page);
        // kPageCancel is 0 and kPageOk is 1, the same as QDialog's Rejected and Accepted, so
        // closing the page with Escape counts as Cancel too.
        QObject::connect(c, &QPushButton::clicked, page, [page] { page->done(kPageCancel); });
        row->addWidget(c);
    }
    if (okButton != nullptr) {
        *okButton = o;
    }
    return row;
}

} // namespace

std::string MegabytesText(uint64_t bytes) {
    char text[32];
    // Decimal megabytes: 41,234,567 bytes give "41.2 MB". Even the largest 64-bit size needs only
    // 19 characters, so the buffer suffices.
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

LanguagePage::LanguagePage(int preselected, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Mornbell (1/5)");
    setObjectName("languagePage");
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox("Choose your language", this);
    auto* inner = new QVBoxLayout(box);
    group_ = new QButtonGroup(this);
    for (const LanguageChoice& c : LanguageChoices()) {
        auto* radio = new QRadioButton(QString::fromUtf8(c.radioText), box);
        // An empty view means that the language file is not carried; its button is then shown but
        // cannot be chosen, not even through `preselected`.
        bool carried = !PayloadBytes(std::string("Languages/") + c.file).empty();
        radio->setEnabled(carried);
        radio->setChecked(carried && c.number == preselected);
        // The language number serves as the button's id, which lets Language() read the answer
        // straight from the group.
        group_->addButton(radio, c.number);
        inner->addWidget(radio);
    }
    // Reached when the preselected number is unknown or its file is not carried; the choice then
    // falls back to language 1.
    if (group_->checkedButton() == nullptr && group_->button(1) != nullptr) {
        group_->button(1)->setChecked(true);
    }
    layout->addWidget(box);
    layout->addLayout(PageButtons(this, "OK", false, "Cancel", nullptr));
}

int LanguagePage::Language() const {
    // checkedId is -1 when nothing is checked, and that also becomes language 1.
    return group_->checkedId() > 0 ? group_->checkedId() : 1;
}

LicencePage::LicencePage(const std::string& licence, QWidget* parent) : QDialog(parent) {
    setWindowTitle(StepCaption(2));
    setObjectName("licencePage");
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* warning = new QLabel(LangQ(447), this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(licence.empty() ? Q(OwnText(kLineSetupNoLicence)) : Q(licence));
    layout->addWidget(text, 1);
    auto* accept = new QCheckBox(LangQ(450), this);
    layout->addWidget(accept);
    QPushButton* ok = nullptr;
    layout->addLayout(PageButtons(this, LangQ(50), true, LangQ(371), &ok));
    // OK starts disabled and follows the check box both ways, so clearing the box again disables
    // it again.
    ok->setEnabled(false);
    connect(accept, &QCheckBox::toggled, ok, &QPushButton::setEnabled);
}

FolderPage::FolderPage(const std::string& folder, uint64_t bytes, const std::string& home,
                       QWidget* parent)
    : QDialog(parent), bytes_(bytes), home_(home) {
    setWindowTitle(StepCaption(3));
    setObjectName("folderPage");
    resize(560, 240);
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(LangQ(365) + " Mornbell " + Q(PayloadVersion()) + " " + LangQ(366) +
                                " " + Q(MegabytesText(bytes)),
                            this);
    info->setWordWrap(true);
    layout->addWidget(info);
    layout->addWidget(new QLabel(LangQ(367), this));
    auto* row = new QHBoxLayout;
    folder_ = new QLineEdit(Q(folder), this);
    folder_->setObjectName("folder");
    row->addWidget(folder_, 1);
    auto* change = new QPushButton(LangQ(368), this);
    connect(change, &QPushButton::clicked, this, &FolderPage::Choose);
    row->addWidget(change);
    layout->addLayout(row);
    layout->addStretch();
    // The row is built here and not by PageButtons, because the start button must go through
    // Accept, which may keep the page open, instead of ending it at once.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* back = new QPushButton("<<", this);
    connect(back, &QPushButton::clicked, this, [this] { done(kPageBack); });
    auto* start = new QPushButton(LangQ(370), this);
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &FolderPage::Accept);
    auto* cancel = new QPushButton(LangQ(371), this);
    connect(cancel, &QPushButton::clicked, this, [this] { done(kPageCancel); });
    buttons->addWidget(back);
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

std::string FolderPage::Folder() const {
    // Spaces around the typed path are dropped, and closing slashes go by the same rule as in
    // RunCopyStep, so the page checks the same path that is installed to later.
    std::string f = folder_->text().trimmed().toStdString();
    while (f.size() > 1 && f.back() == '/') {
        f.pop_back();
    }
    return f;
}

void FolderPage::Choose() {
    QString chosen = QFileDialog::getExistingDirectory(this, Q(OwnText(kLineSetupChooseFolder)),
                                                       folder_->text());
    // An empty answer means that the folder dialog was cancelled; the typed path stays.
    if (chosen.isEmpty()) {
        return;
    }
    // The product's own folder inside the chosen one, as for a drive root.
    folder_->setText(chosen == "/" ? "/Mornbell" : chosen + "/Mornbell");
}

void FolderPage::Accept() {
    std::string folder = Folder();
    std::string problem = InstallFolderProblem(folder, home_);
    // Free space is looked up only for a folder that passed the rules. When it falls short, the
    // problem text shows the space needed, margin included, before the space that is free.
    if (problem.empty()) {
        uint64_t free = FreeSpace(folder);
        if (free < bytes_ + kSpaceMargin) {
            problem = MegabytesText(bytes_ + kSpaceMargin) + " / " + MegabytesText(free);
        }
    }
    if (!problem.empty()) {
        // The page stays open after the message, so the user can correct the path and try again.
        platform::ShowMessageBox(OwnText(kLineSetupBadFolder, {problem}), Lang(45), 16, this);
        return;
    }
    done(kPageOk);
}

CopyPage::CopyPage(CopyRequest request, SetupPlaces places, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), places_(std::move(places)) {
    setWindowTitle(StepCaption(4));
    setObjectName("copyPage");
    resize(560, 200);
    // Together with the empty reject(), which swallows Escape, this keeps the user from dismissing
    // the page while files are being written.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("<b>" + LangQ(384).toHtmlEscaped() + "</b>", this);
    layout->addWidget(heading);
    auto* note = new QLabel(LangQ(385), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(LangQ(386), this));
    current_ = new QLabel(this);
    current_->setObjectName("currentFile");
    current_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(current_, 1);
    layout->addLayout(row);
}

CopyPage::~CopyPage() {
    // Destroying a std::thread that is still joinable ends the program, and the worker uses
    // members of this page. The destructor therefore waits until the copy is over.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CopyPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, for instance after being hidden; the
    // flag keeps a second copy from starting.
    if (!started_) {
        started_ = true;
        // Start is put off until control is back in the event loop, so its message box does not
        // open from within the show event.
        QTimer::singleShot(0, this, &CopyPage::Start);
    }
}

void CopyPage::Start() {
    // If the lock is held, the user is warned once and the copy begins 5 seconds after the message
    // is closed, without asking for the lock again. The timer is bound to the page, so it does not
    // fire once the page is gone.
    if (platform::InstanceLockHeld()) {
        platform::ShowMessageBox(Lang(446), Lang(46), 48, this);
        // The Part's pause for the user to close it.
        QTimer::singleShot(5000, this, [this] { worker_ = std::thread([this] { Run(); }); });
        return;
    }
    worker_ = std::thread([this] { Run(); });
}

void CopyPage::Run() {
    // This callback runs on the worker, so it only posts to the GUI thread. The text is converted
    // and captured by value because the reference does not outlive the call.
    CopyResult result = RunCopyStep(request_, places_, [this](const std::string& text, int value) {
        QMetaObject::invokeMethod(
            this,
            [this, text = Q(text), value] {
                current_->setText(text);
                progress_->setValue(value);
            },
            Qt::QueuedConnection);
    });
    // Posted last, and queued calls to one object run in order, so Finished comes after all
    // progress updates. The result travels inside the call and is stored on the GUI thread, which
    // is why result_ needs no lock.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
            result_ = std::move(result);
            Finished();
        },
        Qt::QueuedConnection);
}

void CopyPage::Finished() {
    // Posting the result was the worker's last act, so this join hardly blocks the window.
    if (worker_.joinable()) {
        worker_.join();
    }
    if (!result_.ok) {
        platform::ShowMessageBox(Lang(448) + "\n\n" +
                                     OwnText(kLineSetupCopyFailed, {result_.error}),
                                 Lang(45), 16, this);
        // A failed copy is answered as Cancel; the caller can still get the reason from Result().
        done(kPageCancel);
        return;
    }
    if (!result_.migration.deletedPlugins.empty()) {
        platform::ShowMessageBox(OwnText(kLineSetupOldPlugins), Lang(46), 48, this);
    }
    progress_->setValue(100);
    // The full bar stays visible for a second. done() is called directly, so the empty reject()
    // does not stand in its way.
    QTimer::singleShot(1000, this, [this] { done(kPageOk); });
}

FinishPage::FinishPage(bool hasDesktop, QWidget* parent) : QDialog(parent) {
    setWindowTitle(StepCaption(5));
    setObjectName("finishPage");
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(LangQ(373), this);
    auto* inner = new QVBoxLayout(box);
    readme_ = new QCheckBox(LangQ(374), box);
    launch_ = new QCheckBox(LangQ(375), box);
    launch_->setChecked(true);
    autostart_ = new QCheckBox(Q(OwnText(kLineSetupAutostart)), box);
    autostart_->setChecked(true);
    desktop_ = new QCheckBox(LangQ(376), box);
    // Without a desktop folder the box is both cleared and disabled, so Choices() reports false
    // for it.
    desktop_->setChecked(hasDesktop);
    desktop_->setEnabled(hasDesktop);
    menu_ = new QCheckBox(LangQ(377), box);
    menu_->setChecked(true);
    for (QCheckBox* c : {readme_, launch_, autostart_, desktop_, menu_}) {
        inner->addWidget(c);
    }
    layout->addWidget(box);
    layout->addLayout(PageButtons(this, LangQ(50), false, LangQ(371), nullptr));
}

FinishChoices FinishPage::Choices() const {
    // Only the three choices that the finish step acts on go in here; the read-me and launch boxes
    // are asked for separately through the two methods below.
    FinishChoices c;
    c.autostart = autostart_->isChecked();
    c.desktop = desktop_->isChecked();
    c.menu = menu_->isChecked();
    return c;
}

bool FinishPage::OpenReadme() const {
    return readme_->isChecked();
}

bool FinishPage::Launch() const {
    return launch_->isChecked();
}

} // namespace mornbell::installer

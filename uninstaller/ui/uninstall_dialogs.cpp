/*
 * Builds two dialogs of the uninstaller: one shows the installations and takes the keep-data
 * choice, the other runs the removal on a worker thread and lists its lines. The worker touches no
 * widget itself; it queues each line, and at the end the report, to the thread that runs the page.
 * That thread stores the report before it enables OK, so a caller reads Report() once OK has
 * closed the page.
 */
#include "uninstaller/ui/uninstall_dialogs.h"

#include "common/language_table.h"
#include "common/own_lines.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mornbell::uninstaller {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

ChoicePage::ChoicePage(const std::vector<std::string>& listed, const std::string& current,
                       QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Q(OwnText(kLineUninstallStep, {"1"})));
    setObjectName("choicePage");
    resize(560, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(Lang(1161)), this));
    // The list only informs: no selection is read from it, and the folder that goes is the bold
    // one below.
    auto* list = new QListWidget(this);
    // Newest first, as each is put at the top.
    if (listed.empty()) {
        list->addItem(Q(current));
    }
    for (const std::string& f : listed) {
        list->insertItem(0, Q(f));
    }
    layout->addWidget(list, 1);
    layout->addWidget(new QLabel(Q(Lang(1162)), this));
    // Escaped because the label reads its text as markup: a folder named a&lt;b would otherwise
    // show wrongly.
    auto* path = new QLabel("<b>" + Q(current).toHtmlEscaped() + "</b>", this);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path);
    layout->addWidget(new QLabel(Q(Lang(1163)), this));
    auto* tip = new QLabel(Q(Lang(858)), this);
    tip->setWordWrap(true);
    layout->addWidget(tip);
    keep_ = new QCheckBox(Q(OwnText(kLineKeepData)), this);
    keep_->setObjectName("keepData");
    layout->addWidget(keep_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(Q(Lang(50)), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(Q(Lang(52)), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}

bool ChoicePage::KeepData() const {
    return keep_->isChecked();
}

ProgressPage::ProgressPage(RemovalRequest request, QWidget* parent)
    : QDialog(parent), request_(std::move(request)) {
    setWindowTitle(Q(OwnText(kLineUninstallStep, {"3"})));
    setObjectName("progressPage");
    resize(640, 400);
    // With reject() empty as well, neither Escape nor a close request ends the page while files
    // are being removed.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    lines_ = new QListWidget(this);
    layout->addWidget(lines_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok_ = new QPushButton(Q(Lang(50)), this);
    ok_->setEnabled(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok_);
    layout->addLayout(row);
}

// Destroying a std::thread that is still joinable ends the process, so a page that goes before
// Finished() ran waits here for the removal.
ProgressPage::~ProgressPage() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ProgressPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A page can be shown more than once; assigning a second thread over a joinable one would end
    // the process.
    if (started_) {
        return;
    }
    started_ = true;
    worker_ = std::thread([this] {
        RemovalReport report = RemoveInstallation(request_, [this](const std::string& line) {
            // The text is converted here, on the worker, because `line` is only a reference; the
            // queued call owns its copy.
            QMetaObject::invokeMethod(
                this,
                [this, text = Q(line)] {
                    lines_->addItem(text);
                    lines_->scrollToBottom();
                },
                Qt::QueuedConnection);
        });
        // Posted after every line to the same object, so the list is full before OK comes on.
        QMetaObject::invokeMethod(
            this,
            [this, report = std::move(report)]() mutable {
                report_ = std::move(report);
                Finished();
            },
            Qt::QueuedConnection);
    });
}

void ProgressPage::Finished() {
    if (worker_.joinable()) {
        worker_.join();
    }
    ok_->setEnabled(true);
    ok_->setFocus();
}

} // namespace mornbell::uninstaller

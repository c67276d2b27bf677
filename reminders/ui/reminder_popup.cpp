/*
 * Asks the user whether to look at the due reminders, and answers Cancel by itself when the
 * countdown ends. The constructor lists the titles in g_dueList as they are at that moment, plays
 * a sound and starts a one-second timer that drives Tick. Deleting all also closes the window as
 * Cancel, and the work itself follows from the event loop.
 */
#include "reminders/ui/reminder_popup.h"
#include "common/ui/lang_text.h"

#include "common/language_table.h"
#include "common/settings_key.h"
#include "platform/sound.h"
#include "reminders/reminder_item.h"
#include "reminders/reminder_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace mornbell::reminders {
namespace {} // namespace

CReminderPopup::CReminderPopup(std::function<void()> deleteAll, QWidget* parent)
    : QDialog(parent), deleteAllFn_(std::move(deleteAll)) {
    setObjectName("CReminderPopup");
    setWindowTitle(L(404));
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(L(82));
    auto* groupLayout = new QVBoxLayout(group);
    list_ = new QListWidget;
    // Several due rows can carry the same title; it is listed once, at the place of its first row.
    std::set<std::string> seen;
    for (const ReminderItem& row : g_dueList) {
        if (seen.insert(row.title).second) {
            list_->addItem(QString::fromStdString(row.title));
        }
    }
    groupLayout->addWidget(list_);
    layout->addWidget(group);
    layout->addWidget(new QLabel(L(84)));
    dontShow_ = new QCheckBox(L(537));
    layout->addWidget(dontShow_);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(L(50), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    cancel_ = buttons->addButton(L(52), QDialogButtonBox::RejectRole);
    deleteAll_ = new QPushButton(L(16));
    deleteAll_->setObjectName("DeleteAllReminders");
    // Enter means OK, never "delete all".
    deleteAll_->setAutoDefault(false);
    layout->addWidget(deleteAll_);
    layout->addWidget(buttons);
    ok->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Stored at the click, not on OK, so the choice stands even if the window is then cancelled.
    // The setting means "show the popup", hence the reversed value.
    connect(dontShow_, &QCheckBox::clicked, this, [](bool ticked) {
        CSettingsKey root;
        if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
            root.WriteString(kReminderPopupValue, ticked ? "0" : "1");
        }
    });
    connect(deleteAll_, &QPushButton::clicked, this, [this] {
        if (!deleteAllFn_) {
            platform::ProcessSound().PlayEvent(platform::SoundEvent::Error);
            return;
        }
        // Posted: the page dismisses after this window is gone.
        QTimer::singleShot(0, qApp, deleteAllFn_);
        // Closing as Cancel keeps the caller from going on to open the reminders tab.
        reject();
    });
    countdown_ = new QTimer(this);
    connect(countdown_, &QTimer::timeout, this, &CReminderPopup::Tick);
    countdown_->start(1000);
    platform::ProcessSound().PlayEvent(platform::SoundEvent::Information);
}

// The first tick shows 59 on the Cancel button; the sixtieth reaches 0 and rejects the dialog,
// just as a click on Cancel would.
void CReminderPopup::Tick() {
    --seconds_;
    cancel_->setText(QString("%1  (%2)").arg(L(52)).arg(seconds_));
    if (seconds_ <= 0) {
        countdown_->stop();
        reject();
    }
}

} // namespace mornbell::reminders

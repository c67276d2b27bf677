/*
 * Implements two settings pages that load their values in the constructor and write them back only
 * in Store. The first joins a text file with the main switch and one flag per account, and
 * finishes by reloading the account list. The second spreads its values over two settings keys and
 * stores three of its boxes inverted. Store returns false when the reply file cannot be written or
 * a key cannot be opened; a failed reply file is also reported through the replaceable message
 * box.
 */
#include "mail/ui/responder_pages.h"

#include "common/atomic_file.h"
#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "mail/key_log.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/mobile_devices.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

constexpr const char* kReplyTextFile = "auto_responder.txt";

// For n = 2 and the suffix "x" this gives the prefix followed by 2_x. n has to be the account's
// index in the account list, not its row on the page.
std::string ValueOf(int n, const char* suffix) {
    return std::string(kAccountValuePrefix) + std::to_string(n) + "_" + suffix;
}

QCheckBox* Box(int line, const char* name) {
    auto* box = new QCheckBox(L(line));
    box->setObjectName(name);
    return box;
}

QLabel* Wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// A key that did not open reads as 0, the same as a stored 0, so a page built without settings
// still shows defined defaults.
long Number(CSettingsKey& key, const char* name) {
    return key.IsOpen() ? key.Number(name) : 0;
}

} // namespace

PageMessageBox& AutomaticMailPageBox() {
    static PageMessageBox box = [](QWidget* parent, int icon, const QString& title,
                                   const QString& text) {
        // An icon kind other than error or warning is shown as Information.
        QMessageBox::Icon kind = icon == kIconError     ? QMessageBox::Critical
                                 : icon == kIconWarning ? QMessageBox::Warning
                                                        : QMessageBox::Information;
        QMessageBox(kind, title, text, QMessageBox::Ok, parent).exec();
    };
    return box;
}

CAutoResponderPage::CAutoResponderPage(QWidget* parent, std::string dataFolder)
    : SetupPage(parent), dataFolder_(std::move(dataFolder)) {
    setObjectName("CAutoResponderPage");
    auto* layout = new QVBoxLayout(this);
    enabled_ = Box(987, "enabled");
    layout->addWidget(enabled_);
    layout->addWidget(Wrapped(L(988)));
    accounts_ = new QListWidget;
    accounts_->setObjectName("accounts");
    layout->addWidget(accounts_, 1);
    layout->addWidget(Wrapped(L(993)));
    layout->addWidget(Wrapped(L(989)));
    text_ = new QPlainTextEdit;
    text_->setObjectName("text");
    layout->addWidget(text_, 2);

    CSettingsKey key;
    key.Open(Hive::CurrentUser, kEmailAccountsKey);
    enabled_->setChecked(Number(key, kResponderEnabledValue) != 0);
    std::vector<MailAccount> all = ProcessMailAccounts().Snapshot();
    for (size_t n = 0; n < all.size(); ++n) {
        const MailAccount& a = all[n];
        if (!a.m_bEnabled || a.m_strSmtpServer.empty()) {
            continue;
        }
        QString name = QString::fromStdString(
            a.m_strShortName.empty() ? a.m_strEmail : a.m_strShortName + " (" + a.m_strEmail + ")");
        auto* item = new QListWidgetItem(name, accounts_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(a.m_bAutoResponder ? Qt::Checked : Qt::Unchecked);
        // Skipped accounts make rows and account indexes differ, so each row keeps its index: with
        // accounts 0, 1, 2 and 1 disabled, row 1 holds 2. Store builds the value's name from it.
        item->setData(Qt::UserRole, static_cast<int>(n));
    }
    std::string text;
    if (ReadWholeFile(ResolveName(HtmlFilesFolder(dataFolder_), kReplyTextFile), text, 1u << 20)) {
        text_->setPlainText(QString::fromStdString(text));
    }
    // Connected after the list is filled, because setting check states emits itemChanged too and
    // opening the page would count as a change.
    connect(accounts_, &QListWidget::itemChanged, this, &SetupPage::changed);
}

// The text is written first; when that fails, the method returns before the settings are touched,
// so the switch and the accounts keep their stored values.
bool CAutoResponderPage::Store() {
    std::string folder = HtmlFilesFolder(dataFolder_);
    EnsureFolder(folder);
    std::string error;
    if (!WriteFileAtomically(ResolveName(folder, kReplyTextFile),
                             text_->toPlainText().toStdString(), &error)) {
        AutomaticMailPageBox()(
            this, kIconError, L(45),
            QString::fromStdString(OwnText(kLineResponderFileNotSaved, {error})));
        return false;
    }
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey)) {
        return false;
    }
    key.WriteString(kResponderEnabledValue, enabled_->isChecked() ? "1" : "0");
    // Only listed accounts are written; one that the constructor skipped keeps its stored flag.
    for (int i = 0; i < accounts_->count(); ++i) {
        QListWidgetItem* item = accounts_->item(i);
        key.WriteString(ValueOf(item->data(Qt::UserRole).toInt(), kAccountAutoResponder),
                        item->checkState() == Qt::Checked ? "1" : "0");
    }
    // Comes after the writes so that the process-wide account list picks up the new flags.
    ProcessMailAccounts().Reload();
    return true;
}

CAutoResponderOptionsPage::CAutoResponderOptionsPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CAutoResponderOptionsPage");
    auto* layout = new QVBoxLayout(this);
    noAsk_ = Box(991, "noAsk");
    noSuccess_ = Box(992, "noSuccess");
    showErrors_ = Box(183, "showErrors");
    for (QCheckBox* b : {noAsk_, noSuccess_, showErrors_}) {
        layout->addWidget(b);
    }
    layout->addWidget(Wrapped(L(994)));
    ignore_ = new QLineEdit;
    ignore_->setObjectName("ignore");
    layout->addWidget(ignore_);
    auto* daysRow = new QFormLayout;
    days_ = new QSpinBox;
    days_->setObjectName("days");
    days_->setRange(0, 3650);
    days_->setMaximumWidth(120);
    daysRow->addRow(Wrapped(QString::fromStdString(OwnText(kLineResponderDaysPerSender))), days_);
    layout->addLayout(daysRow);
    decrease_ = Box(995, "decrease");
    noBodies_ = Box(996, "noBodies");
    layout->addWidget(decrease_);
    layout->addWidget(noBodies_);
    layout->addStretch(1);

    CSettingsKey confirmations;
    confirmations.Open(Hive::CurrentUser, kConfirmationsKey);
    noAsk_->setChecked(Number(confirmations, kCancelAutoResponseConfirm) != 0);
    noSuccess_->setChecked(Number(confirmations, kAutoResponseSentConfirm) != 0);
    // The setting hides errors while the box shows them, so the sense is turned round: a stored 0
    // or a missing key checks the box. Store turns it back.
    showErrors_->setChecked(Number(confirmations, kHideSendErrorsValue) == 0);
    CSettingsKey accounts;
    accounts.Open(Hive::CurrentUser, kEmailAccountsKey);
    std::string list;
    if (accounts.IsOpen()) {
        accounts.ReadString(kResponderIgnoreListValue, list, 1u << 20);
    }
    ignore_->setText(QString::fromStdString(list));
    // Clamped as a long before the cast to int, so 5000 becomes 3650 and -3 becomes 0.
    days_->setValue(static_cast<int>(
        std::clamp<long>(Number(accounts, kResponderDaysPerSenderValue), 0, 3650)));
    // These two are inverted as well: 0 means checked, and Store writes 0 for a checked box.
    decrease_->setChecked(Number(accounts, kResponderDontDecreaseValue) == 0);
    noBodies_->setChecked(Number(accounts, kResponderDownloadBodiesValue) == 0);
}

// Opens both keys before the first write, so a key that cannot be opened leaves both groups of
// values as they were.
bool CAutoResponderOptionsPage::Store() {
    CSettingsKey confirmations;
    CSettingsKey accounts;
    if (!confirmations.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey) ||
        !accounts.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey)) {
        return false;
    }
    confirmations.WriteString(kCancelAutoResponseConfirm, noAsk_->isChecked() ? "1" : "0");
    confirmations.WriteString(kAutoResponseSentConfirm, noSuccess_->isChecked() ? "1" : "0");
    confirmations.WriteString(kHideSendErrorsValue, showErrors_->isChecked() ? "0" : "1");
    accounts.WriteString(kResponderIgnoreListValue, ignore_->text().toStdString());
    accounts.WriteString(kResponderDaysPerSenderValue, std::to_string(days_->value()));
    accounts.WriteString(kResponderDontDecreaseValue, decrease_->isChecked() ? "0" : "1");
    accounts.WriteString(kResponderDownloadBodiesValue, noBodies_->isChecked() ? "0" : "1");
    return true;
}

} // namespace mornbell::mail

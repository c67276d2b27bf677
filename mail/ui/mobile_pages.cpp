#include "mail/ui/mobile_pages.h"

#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/ui/responder_pages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

QString Own(int line) {
    return QString::fromStdString(OwnText(line));
}

QLineEdit* Field(const char* name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    return field;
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

QString Text(CSettingsKey& key, const char* name) {
    std::string text;
    if (key.IsOpen()) {
        key.ReadString(name, text, 4096);
    }
    return QString::fromStdString(text);
}

long Number(CSettingsKey& key, const char* name) {
    return key.IsOpen() ? key.Number(name) : 0;
}

// Ticked writes "1", cleared deletes the value.
void StoreOrDelete(CSettingsKey& key, const char* name, bool ticked) {
    if (ticked) {
        key.WriteString(name, "1");
    } else {
        key.DeleteValue(name);
    }
}

QSpinBox* Count(const char* name, int max) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(0, max);
    spin->setMaximumWidth(120);
    return spin;
}

} // namespace

// --- default mobile device ---------------------------------------------------

CMobileDevicePage::CMobileDevicePage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMobileDevicePage");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    to_ = Field("to");
    from_ = Field("from");
    server_ = Field("server");
    max_ = Count("max", 100000);
    fallbackServer_ = Field("fallbackServer");
    fallbackFrom_ = Field("fallbackFrom");
    form->addRow(L(493), to_);
    form->addRow(L(494), from_);
    form->addRow(L(495), server_);
    form->addRow(Own(kLineDeviceMaxChars), max_);
    form->addRow(Own(kLineFallbackServer), fallbackServer_);
    form->addRow(Own(kLineFallbackFrom), fallbackFrom_);
    layout->addLayout(form);
    defaults_ = new QPushButton(L(487));
    defaults_->setObjectName("defaults");
    auto* row = new QHBoxLayout;
    row->addWidget(defaults_);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(Wrapped(L(498)));
    layout->addStretch(1);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    to_->setText(Text(root, kForwardToValue));
    from_->setText(Text(root, kForwardFromValue));
    server_->setText(Text(root, kForwardServerValue));
    max_->setValue(static_cast<int>(
        std::clamp<long>(Number(root, kForwardMaxLengthValue), 0, max_->maximum())));
    fallbackServer_->setText(Text(root, kForwardFallbackServerValue));
    fallbackFrom_->setText(Text(root, kForwardFallbackFromValue));
    connect(defaults_, &QPushButton::clicked, this, &CMobileDevicePage::FillDefaults);
}

void CMobileDevicePage::FillDefaults() {
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        if (!a.m_strSmtpServer.empty()) {
            fallbackServer_->setText(QString::fromStdString(a.m_strSmtpServer));
            fallbackFrom_->setText(QString::fromStdString(a.m_strEmail));
            emit changed();
            return;
        }
    }
    AutomaticMailPageBox()(this, kIconInformation, L(404), Own(kLineNoSendingAccount));
}

bool CMobileDevicePage::Store() {
    const QString to = to_->text().trimmed();
    // An empty address switches forwarding off; anything else must be one.
    if (!to.isEmpty() && !to.contains('@')) {
        AutomaticMailPageBox()(this, kIconError, L(45), L(490));
        return false;
    }
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    root.WriteString(kForwardToValue, to.toStdString());
    root.WriteString(kForwardFromValue, from_->text().trimmed().toStdString());
    root.WriteString(kForwardServerValue, server_->text().trimmed().toStdString());
    root.WriteString(kForwardMaxLengthValue, std::to_string(max_->value()));
    root.WriteString(kForwardFallbackServerValue, fallbackServer_->text().trimmed().toStdString());
    root.WriteString(kForwardFallbackFromValue, fallbackFrom_->text().trimmed().toStdString());
    return true;
}

// --- additional settings -----------------------------------------------------

CMobileMorePage::CMobileMorePage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMobileMorePage");
    auto* layout = new QVBoxLayout(this);
    showErrors_ = Box(491, "showErrors");
    noAsk_ = Box(515, "noAsk");
    noSuccess_ = Box(516, "noSuccess");
    for (QCheckBox* b : {showErrors_, noAsk_, noSuccess_}) {
        layout->addWidget(b);
    }
    auto* form = new QFormLayout;
    perHour_ = Count("perHour", 100000);
    form->addRow(Wrapped(Own(kLineForwardsPerHour)), perHour_);
    layout->addLayout(form);
    layout->addStretch(1);

    CSettingsKey confirmations;
    confirmations.Open(Hive::CurrentUser, kConfirmationsKey);
    showErrors_->setChecked(Number(confirmations, kHideSendErrorsValue) == 0);
    noAsk_->setChecked(Number(confirmations, kCancelForwardingConfirm) != 0);
    noSuccess_->setChecked(Number(confirmations, kForwardingSentConfirm) != 0);
    perHour_->setValue(ReadForwardSettings().perHour);
}

bool CMobileMorePage::Store() {
    CSettingsKey confirmations;
    CSettingsKey root;
    if (!confirmations.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey) ||
        !root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    StoreOrDelete(confirmations, kHideSendErrorsValue, !showErrors_->isChecked());
    StoreOrDelete(confirmations, kCancelForwardingConfirm, noAsk_->isChecked());
    StoreOrDelete(confirmations, kForwardingSentConfirm, noSuccess_->isChecked());
    root.WriteString(kForwardPerHourValue, std::to_string(perHour_->value()));
    return true;
}

// --- mail forwarding options -------------------------------------------------

CMailForwardingPage::CMailForwardingPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMailForwardingPage");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Wrapped(L(748)));
    date_ = Box(1169, "date");
    sender_ = Box(1171, "sender");
    subject_ = Box(1170, "subject");
    keepShort_ = Box(1172, "keepShort");
    removeSpaces_ = Box(1173, "removeSpaces");
    parseBody_ = Box(1174, "parseBody");
    for (QCheckBox* b : {date_, sender_, subject_, keepShort_, removeSpaces_, parseBody_}) {
        layout->addWidget(b);
    }
    auto* tags = new QHBoxLayout;
    tag1_ = Field("tag1");
    tag2_ = Field("tag2");
    tags->addWidget(tag1_);
    tags->addWidget(new QLabel(L(247)));
    tags->addWidget(tag2_);
    layout->addLayout(tags);
    auto* form = new QFormLayout;
    forwardSubject_ = Field("forwardSubject");
    form->addRow(L(755), forwardSubject_);
    layout->addLayout(form);
    layout->addStretch(1);

    ForwardShape s = ReadForwardSettings().shape;
    date_->setChecked(s.includeDate);
    sender_->setChecked(s.includeFrom);
    subject_->setChecked(s.includeSubject);
    keepShort_->setChecked(s.keepShort);
    removeSpaces_->setChecked(s.removeSpaces);
    parseBody_->setChecked(s.parseBody);
    tag1_->setText(QString::fromStdString(s.tag1));
    tag2_->setText(QString::fromStdString(s.tag2));
    forwardSubject_->setText(QString::fromStdString(s.subject));
    auto enable = [this] {
        tag1_->setEnabled(parseBody_->isChecked());
        tag2_->setEnabled(parseBody_->isChecked());
    };
    enable();
    connect(parseBody_, &QCheckBox::toggled, this, enable);
}

bool CMailForwardingPage::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    root.WriteString(kForwardNoDateValue, date_->isChecked() ? "0" : "1");
    root.WriteString(kForwardNoFromValue, sender_->isChecked() ? "0" : "1");
    root.WriteString(kForwardNoSubjectValue, subject_->isChecked() ? "0" : "1");
    root.WriteString(kForwardKeepShortValue, keepShort_->isChecked() ? "1" : "0");
    root.WriteString(kForwardRemoveSpacesValue, removeSpaces_->isChecked() ? "1" : "0");
    root.WriteString(kForwardParseBodyValue, parseBody_->isChecked() ? "1" : "0");
    root.WriteString(kForwardTag1Value, tag1_->text().toStdString());
    root.WriteString(kForwardTag2Value, tag2_->text().toStdString());
    root.WriteString(kForwardSubjectValue, forwardSubject_->text().toStdString());
    return true;
}

// --- extra devices -----------------------------------------------------------

CMobileDeviceDialog::CMobileDeviceDialog(QWidget* parent, const MobileDevice& device,
                                         std::vector<MobileDevice> others)
    : QDialog(parent), others_(std::move(others)) {
    setObjectName("CMobileDeviceDialog");
    setWindowTitle(Own(kLineMobileDeviceTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = Field("name");
    email_ = Field("email");
    max_ = Count("max", 100000);
    name_->setText(QString::fromStdString(device.name));
    email_->setText(QString::fromStdString(device.email));
    max_->setValue(device.maxChars);
    form->addRow(Own(kLineDeviceName), name_);
    form->addRow(Own(kLineDeviceEmail), email_);
    form->addRow(Own(kLineDeviceMaxChars), max_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(L(50));
    buttons->button(QDialogButtonBox::Cancel)->setText(L(51));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

MobileDevice CMobileDeviceDialog::Device() const {
    return {name_->text().trimmed().toStdString(), email_->text().trimmed().toStdString(),
            max_->value()};
}

void CMobileDeviceDialog::accept() {
    std::vector<MobileDevice> table = others_;
    table.push_back(Device());
    std::string problem = CheckMobileDevices(table);
    if (!problem.empty()) {
        AutomaticMailPageBox()(this, kIconError, L(45), QString::fromStdString(problem));
        return;
    }
    QDialog::accept();
}

CMobileDevicesPage::DeviceEditor& CMobileDevicesPage::Editor() {
    static DeviceEditor editor = [](CMobileDeviceDialog& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
    return editor;
}

CMobileDevicesPage::CMobileDevicesPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CMobileDevicesPage");
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget;
    list_->setObjectName("devices");
    layout->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    add_ = new QPushButton(Own(kLineAddDevice));
    add_->setObjectName("add");
    edit_ = new QPushButton(Own(kLineEditDevice));
    edit_->setObjectName("edit");
    delete_ = new QPushButton(Own(kLineDeleteDevice));
    delete_->setObjectName("delete");
    for (QPushButton* b : {add_, edit_, delete_}) {
        row->addWidget(b);
    }
    row->addStretch(1);
    layout->addLayout(row);
    table_ = LoadMobileDevices();
    Refill();
    connect(add_, &QPushButton::clicked, this, [this] { Edit(-1); });
    connect(edit_, &QPushButton::clicked, this, [this] { Edit(list_->currentRow()); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Edit(list_->currentRow()); });
    connect(delete_, &QPushButton::clicked, this, &CMobileDevicesPage::Delete);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
        edit_->setEnabled(r >= 0);
        delete_->setEnabled(r >= 0);
    });
}

QList<QWidget*> CMobileDevicesPage::NotChanges() const {
    // Each of them saves at once: nothing is left for Apply.
    return {add_, edit_, delete_};
}

void CMobileDevicesPage::Refill() {
    int row = list_->currentRow();
    list_->clear();
    for (const MobileDevice& d : table_) {
        list_->addItem(QString::fromStdString(DeviceListText(d)));
    }
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    edit_->setEnabled(list_->currentRow() >= 0);
    delete_->setEnabled(list_->currentRow() >= 0);
}

bool CMobileDevicesPage::Save(const std::vector<MobileDevice>& table) {
    std::string error;
    if (!SaveMobileDevices(table, error)) {
        AutomaticMailPageBox()(this, kIconError, L(45), QString::fromStdString(error));
        return false;
    }
    table_ = LoadMobileDevices();
    Refill();
    return true;
}

void CMobileDevicesPage::Edit(int row) {
    if (row >= static_cast<int>(table_.size())) {
        return;
    }
    std::vector<MobileDevice> others = table_;
    MobileDevice device;
    if (row >= 0) {
        device = table_[row];
        others.erase(others.begin() + row);
    }
    CMobileDeviceDialog dialog(this, device, others);
    if (!Editor()(dialog)) {
        return;
    }
    std::vector<MobileDevice> table = table_;
    if (row >= 0) {
        table[row] = dialog.Device();
    } else {
        table.push_back(dialog.Device());
    }
    if (Save(table) && row < 0) {
        list_->setCurrentRow(list_->count() - 1);
    }
}

void CMobileDevicesPage::Delete() {
    int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(table_.size())) {
        return;
    }
    std::vector<MobileDevice> table = table_;
    table.erase(table.begin() + row);
    Save(table);
}

} // namespace mornbell::mail

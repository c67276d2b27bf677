/*
 * Builds the three tabs of controls for one mail account and carries the settings from the account
 * list into the controls and back. The constructor creates every tab before it loads anything,
 * because Fill writes to widgets of all three. Save reads the controls into a plain AccountForm
 * through Form, validates it, looks for another account on the same mailbox and only then adds or
 * changes the list entry. The two icon colours have no widget that holds them: they live in
 * members shared by the pickers, the previews, Fill and Form. What goes wrong is reported through
 * the showMessage callback.
 */
#include "mail/ui/account_form.h"
#include "common/ui/lang_text.h"

#include "common/confirmation.h"
#include "common/language_table.h"
#include "common/number_text.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/number_icon.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "platform/sound.h"
#include "platform/ui/message_box.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

// A colour word holds red in its lowest byte, green in the next and blue in the third; the top
// byte is ignored. 0x0080FF therefore gives red 255, green 128, blue 0, the reverse of the usual
// #rrggbb order.
QColor ToQColor(uint32_t word) {
    return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

// The inverse of ToQColor: red 255, green 128, blue 0 becomes 0xFF + 0x8000 = 0x0080FF. Alpha is
// dropped and the top byte stays zero.
uint32_t FromQColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
           static_cast<uint32_t>(c.blue()) << 16;
}

constexpr const char* kMoreInfoAddress = "https://mornbell.example.org/help/tray-icon";

} // namespace

// A negative number stands for a new account, both here and later in Save. The number is fixed for
// the life of the form, so a form that has just added an account still counts as one for a new
// account.
CAccountForm::CAccountForm(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setObjectName("CAccountForm");
    // What the form is for: the page shows it above the form.
    setWindowTitle(L(number < 0 ? 98 : 99));
    showMessage = [this](const std::string& text, const std::string& title, int icon) {
        platform::ShowMessageBox(text, title, icon, this);
    };
    tabs_ = new QTabWidget(this);
    tabs_->setAccessibleName(windowTitle());
    tabs_->addTab(BuildBasicTab(), L(546));
    tabs_->addTab(BuildMoreTab(), L(505));
    tabs_->addTab(BuildIconTab(), L(1297));
    // Index 2 is the icon tab because it is added third; another order of the addTab calls needs
    // another index here. The flag is never cleared again, and Save writes the tray setting only
    // when it is set.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 2) {
            iconTabShown_ = true;
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    // The blank form covers two cases: with three accounts in the list, number -1 asks for
    // NewAccountForm(3), while a number the list cannot deliver is passed on as it is.
    MailAccount account;
    auto& list = ProcessMailAccounts();
    if (number_ >= 0 && list.Get(number_, account)) {
        Fill(FormOfAccount(account));
    } else {
        Fill(NewAccountForm(number_ < 0 ? list.Count() : number_));
    }
    // This setting belongs to the whole program and not to one account, so it is no part of
    // AccountForm and is read apart from Fill. If the key cannot be opened, the second half of the
    // condition is not evaluated and the box stays clear.
    CSettingsKey root;
    onlyNew_->setChecked(root.Open(Hive::CurrentUser, kSettingsRoot) &&
                         root.Number(kTrayIconOnlyNewValue) != 0);
}

// Creates the controls first, then lays them out as rows, then connects them. The widgets start
// without a parent; adding them to the form layout hands them to the page, and addTab hands the
// page to the tab widget.
QWidget* CAccountForm::BuildBasicTab() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    email_ = new QLineEdit;
    shortName_ = new QLineEdit;
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(static_cast<int>(kMaxSecretChars));
    server_ = new QLineEdit;
    port_ = new QLineEdit;
    // The validator only restrains typing: the field can still be empty, and text set by code is
    // not checked. Form therefore parses the text by itself.
    port_->setValidator(new QIntValidator(1, 65535, port_));
    protocol_ = new QComboBox;
    // The enum value travels as item data. Readers use currentData and Fill uses findData, so the
    // items can be reordered without changing what is stored.
    protocol_->addItem("POP3", static_cast<int>(MailProtocol::Pop3));
    protocol_->addItem("IMAP", static_cast<int>(MailProtocol::Imap));
    folder_ = new QLineEdit("INBOX");
    folder_->setEnabled(false);
    security_ = new QComboBox;
    security_->addItem(L(kLineNotEncrypted), static_cast<int>(TlsMode::None));
    // Protocol names, the same in every language.
    security_->addItem("STLS", static_cast<int>(TlsMode::Upgrade));
    security_->addItem("TLS", static_cast<int>(TlsMode::Implicit));
    // Choosing no encryption is the only way the password goes in the clear.
    notEncryptedNote_ = new QLabel(L(kLineNotEncryptedNote));
    notEncryptedNote_->setWordWrap(true);
    noVerify_ = new QCheckBox(L(kLineDontVerifyCertificate));
    smtp_ = new QLineEdit;
    interval_ = new QLineEdit;
    interval_->setValidator(new QIntValidator(1, 999999, interval_));
    enabled_ = new QCheckBox(L(119));
    bodies_ = new QCheckBox(L(125));
    preview_ = new QLabel("12");
    preview_->setFixedSize(32, 32);
    preview_->setAlignment(Qt::AlignCenter);
    form->addRow(L(494), email_);
    form->addRow(L(328), shortName_);
    form->addRow(L(122), password_);
    form->addRow(L(kLineProtocol), protocol_);
    form->addRow(L(kLineImapFolder), folder_);
    // The two labels are kept in members because ShowProtocol rewrites them whenever the protocol
    // changes.
    serverLabel_ = new QLabel(L(123));
    portLabel_ = new QLabel(L(124));
    form->addRow(serverLabel_, server_);
    form->addRow(portLabel_, port_);
    form->addRow(L(kLineSecurity), security_);
    form->addRow(QString(), notEncryptedNote_);
    form->addRow(QString(), noVerify_);
    form->addRow(L(126), smtp_);
    form->addRow(L(120), interval_);
    form->addRow(QString(), enabled_);
    form->addRow(QString(), bodies_);
    form->addRow(L(1302), preview_);
    // Changing the protocol or the security proposes the usual port.
    auto proposePort = [this](int) {
        // The port depends on the pair of protocol and security, so both boxes are read whichever
        // of them changed. A port typed by hand is overwritten.
        port_->setText(QString::number(
            StandardPort(static_cast<TlsMode>(security_->currentData().toInt()),
                         static_cast<MailProtocol>(protocol_->currentData().toInt()))));
    };
    // The activated signal comes only from a choice by the user. With currentIndexChanged, Fill
    // would replace the stored port it has just set with the usual one as soon as it selects the
    // security and protocol.
    connect(security_, &QComboBox::activated, this, proposePort);
    connect(protocol_, &QComboBox::activated, this, proposePort);
    // Unlike the port proposal, labels and notes must follow every change of the index, including
    // those made by code, hence the other signal.
    connect(protocol_, &QComboBox::currentIndexChanged, this, [this](int) {
        ShowProtocol(static_cast<MailProtocol>(protocol_->currentData().toInt()));
    });
    connect(security_, &QComboBox::currentIndexChanged, this, [this](int) {
        notEncryptedNote_->setVisible(static_cast<TlsMode>(security_->currentData().toInt()) ==
                                      TlsMode::None);
    });
    return page;
}

// Lays out the sound choice and the custom login. The three radio buttons end up with the same
// parent page, which makes them exclusive without a button group.
QWidget* CAccountForm::BuildMoreTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ownSound_ = new QCheckBox(L(136));
    wave_ = new QRadioButton(L(130));
    beep_ = new QRadioButton(L(131));
    silent_ = new QRadioButton(L(132));
    soundPath_ = new QLineEdit;
    auto* browse = new QPushButton(L(134));
    auto* autoButton = new QPushButton(L(231));
    auto* test = new QPushButton(L(135));
    // Kept in members so that UpdateSoundControls can enable and disable them; the local variables
    // end with this method.
    soundTest_ = test;
    soundBrowse_ = browse;
    // Widgets in this list are handed out by TryOuts, and the account pages report them as
    // controls that change nothing worth storing.
    tryOuts_.append(test);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(L(133)));
    pathRow->addWidget(soundPath_);
    pathRow->addWidget(browse);
    pathRow->addWidget(autoButton);
    pathRow->addWidget(test);
    layout->addWidget(ownSound_);
    layout->addWidget(wave_);
    layout->addWidget(beep_);
    layout->addWidget(silent_);
    layout->addLayout(pathRow);
    customLogin_ = new QCheckBox(L(1311));
    customLoginField_ = new QLineEdit;
    layout->addSpacing(12);
    layout->addWidget(customLogin_);
    layout->addWidget(customLoginField_);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty string, and the path in the field is then kept. The
        // part before ";;" is the sound filter shown first, the part after it lists all files.
        QString file =
            QFileDialog::getOpenFileName(this, QString(), soundPath_->text(),
                                         L(526) + " (*.wav *.oga *.ogg);;" + L(528) + " (*)");
        if (!file.isEmpty()) {
            soundPath_->setText(file);
        }
    });
    connect(test, &QPushButton::clicked, this, &CAccountForm::TestSound);
    connect(autoButton, &QPushButton::clicked, this, [this] {
        // The desktop's sound theme names the new-mail sound.
        soundPath_->setText("/usr/share/sounds/freedesktop/stereo/message-new-instant.oga");
        // Checking the button comes before the focus: its toggled signal lets UpdateSoundControls
        // enable the path field, and a disabled field cannot take the focus. The signal stays away
        // if the button was already checked.
        wave_->setChecked(true);
        soundPath_->setFocus();
        UpdateSoundControls();
    });
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // toggled signal also reports changes made by code. Moving from one radio button to another
    // fires it twice, which does no harm because the handler works out every state afresh.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(ownSound_), static_cast<QAbstractButton*>(wave_),
          static_cast<QAbstractButton*>(beep_), static_cast<QAbstractButton*>(silent_),
          static_cast<QAbstractButton*>(customLogin_)}) {
        connect(b, &QAbstractButton::toggled, this, &CAccountForm::UpdateSoundControls);
    }
    return page;
}

// Both colour buttons carry the same text, so only the label in front of each tells them apart.
// Nothing on this tab is stored at once: colours and the check box wait for Save.
QWidget* CAccountForm::BuildIconTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(L(1298));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* textRow = new QHBoxLayout;
    auto* textButton = new QPushButton(L(368));
    textRow->addWidget(new QLabel(L(1293)));
    textRow->addWidget(textButton);
    auto* backRow = new QHBoxLayout;
    auto* backButton = new QPushButton(L(368));
    backRow->addWidget(new QLabel(L(1299)));
    backRow->addWidget(backButton);
    layout->addLayout(textRow);
    layout->addLayout(backRow);
    auto* testRow = new QHBoxLayout;
    auto* test = new QPushButton(L(135));
    iconPreview_ = new QLabel;
    iconPreview_->setFixedSize(32, 32);
    testRow->addWidget(test);
    testRow->addWidget(iconPreview_);
    testRow->addStretch();
    layout->addLayout(testRow);
    auto* moreInfo = new QPushButton(L(1241));
    tryOuts_.append(test);
    tryOuts_.append(moreInfo);
    layout->addWidget(moreInfo);
    onlyNew_ = new QCheckBox(L(1300));
    layout->addWidget(onlyNew_);
    layout->addStretch();
    // ChooseColour gets a reference to the member, so one method serves both colours. The
    // reference is formed at the time of the click, while the form exists.
    connect(textButton, &QPushButton::clicked, this, [this] { ChooseColour(textColour_); });
    connect(backButton, &QPushButton::clicked, this, [this] { ChooseColour(backgroundColour_); });
    connect(moreInfo, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(kMoreInfoAddress)); });
    // Connected to clicked and not to toggled, so that the constructor can set the box from the
    // stored value without raising the dialog.
    connect(onlyNew_, &QCheckBox::clicked, this, &CAccountForm::OnlyNewClicked);
    connect(test, &QPushButton::clicked, this, &CAccountForm::TestIcon);
    return page;
}

// Shows a notice with an OK button alone, whether the box was just checked or cleared. The answer
// is not looked at and the click is not undone; the value itself is written in Save.
void CAccountForm::OnlyNewClicked() {
    ConfirmSetup setup;
    setup.valueName = kColoursForAllConfirm;
    setup.message = Lang(1301);
    setup.title = Lang(404);
    setup.iconKind = kIconInformation;
    setup.buttonSet = kButtonsOk;
    CConfirmDialog box(setup, this);
    box.Run();
}

// Changes the given colour in place. A cancelled dialog yields an invalid QColor, and then both
// the colour and the preview stay as they were.
void CAccountForm::ChooseColour(uint32_t& colour) {
    QColor chosen = QColorDialog::getColor(ToQColor(colour), this);
    if (chosen.isValid()) {
        colour = FromQColor(chosen);
        UpdatePreview();
    }
}

// Has to be called after each change of a colour member, since plain integers send no signal. With
// text 0xFFFFFF and background 0 the style reads "color: #ffffff; background: #000000".
void CAccountForm::UpdatePreview() {
    preview_->setStyleSheet(
        QString("QLabel { color: %1; background: %2; font-weight: bold; }")
            .arg(ToQColor(textColour_).name(), ToQColor(backgroundColour_).name()));
}

// The conditions are checked here although the button is disabled in the same cases, because the
// method is public and can be called without the button. Beep is handled before the path, which
// matters only for a wave file.
void CAccountForm::TestSound() {
    if (!ownSound_->isChecked() || silent_->isChecked()) {
        return;
    }
    if (beep_->isChecked()) {
        platform::ProcessSound().Beep();
        return;
    }
    std::string path = soundPath_->text().toStdString();
    // An empty path is reported without asking the player; otherwise the message appears only if
    // the player could not play the file.
    if (path.empty() || !platform::ProcessSound().PlayFile(path)) {
        showMessage(OwnText(kLineSoundNotPlayed, {path}), Lang(46), kIconWarning);
    }
}

void CAccountForm::TestIcon() {
    // The count the tray would show for this account now; a new account
    // or an empty list shows 1, so that the colours can be judged.
    int count = 0;
    // The mailbox comes from the stored account, so an address or server edited but not yet saved
    // has no effect on the count. The choice between unread and total follows the check box as it
    // stands now.
    MailAccount a;
    if (number_ >= 0 && ProcessMailAccounts().Get(number_, a)) {
        MailTotals t = ProcessMessageLists().TotalsOf(MailboxIdentity(a));
        count = onlyNew_->isChecked() ? t.unread : t.total;
    }
    QPixmap icon =
        MakeNumberIcon(ToQColor(backgroundColour_), ToQColor(textColour_), std::max(count, 1));
    iconPreview_->setPixmap(icon.scaled(iconPreview_->size(), Qt::KeepAspectRatio));
}

// Works out all enabled states from the boxes alone, so it can be called at any time and in any
// order. Example: own sound with beep enables the three choices and the test button but neither
// path nor browse. Values of disabled controls are kept, not cleared.
void CAccountForm::UpdateSoundControls() {
    bool own = ownSound_->isChecked();
    wave_->setEnabled(own);
    beep_->setEnabled(own);
    silent_->setEnabled(own);
    soundTest_->setEnabled(own && !silent_->isChecked());
    bool wave = own && wave_->isChecked();
    soundPath_->setEnabled(wave);
    soundBrowse_->setEnabled(wave);
    customLoginField_->setEnabled(customLogin_->isChecked());
}

// The folder is IMAP's own; the server and port labels name the protocol.
void CAccountForm::ShowProtocol(MailProtocol protocol) {
    // The folder field is disabled but not emptied: a name typed for IMAP survives a switch to
    // POP3 and back, and Form reads it in both cases.
    bool imap = protocol == MailProtocol::Imap;
    folder_->setEnabled(imap);
    serverLabel_->setText(imap ? L(kLineImapServer) : L(123));
    portLabel_->setText(imap ? L(kLineImapPort) : L(124));
}

// Writes every value of the form into its control. Setting an index or a check mark can fire
// handlers halfway through, when later controls still hold old values, so the dependent states are
// set again explicitly.
void CAccountForm::Fill(const AccountForm& f) {
    email_->setText(QString::fromStdString(f.email));
    shortName_->setText(QString::fromStdString(f.shortName));
    password_->setText(QString::fromStdString(f.password));
    server_->setText(QString::fromStdString(f.pop3Server));
    port_->setText(QString::number(f.port));
    security_->setCurrentIndex(security_->findData(static_cast<int>(f.security)));
    protocol_->setCurrentIndex(protocol_->findData(static_cast<int>(f.protocol)));
    folder_->setText(QString::fromStdString(f.imapFolder));
    // Needed although the protocol box has a handler: currentIndexChanged is not sent when the
    // stored protocol is the one already selected. The same holds for the note in the next line.
    ShowProtocol(f.protocol);
    notEncryptedNote_->setVisible(f.security == TlsMode::None);
    // The box asks the opposite of what the field says, so the value is negated here and again in
    // Form. The own-sound box works the same way against useDefaultSound.
    noVerify_->setChecked(!f.verifyCertificate);
    smtp_->setText(QString::fromStdString(f.smtpServer));
    interval_->setText(QString::number(f.interval));
    enabled_->setChecked(f.enabled);
    bodies_->setChecked(f.downloadBodies);
    // A sound kind that is neither wave nor beep selects the silent button, so one of the three is
    // checked after every load.
    ownSound_->setChecked(!f.useDefaultSound);
    (f.soundKind == kSoundWave   ? wave_
     : f.soundKind == kSoundBeep ? beep_
                                 : silent_)
        ->setChecked(true);
    soundPath_->setText(QString::fromStdString(f.soundPath));
    customLogin_->setChecked(f.useCustomLogin);
    customLoginField_->setText(QString::fromStdString(f.customLogin));
    textColour_ = f.textColour;
    backgroundColour_ = f.backgroundColour;
    UpdatePreview();
    UpdateSoundControls();
}

// Collects the controls without validating them. Address, servers and folder lose blanks at both
// ends; password, short name, sound path and login are taken exactly as typed.
AccountForm CAccountForm::Form() const {
    AccountForm f;
    f.email = email_->text().trimmed().toStdString();
    f.shortName = shortName_->text().toStdString();
    f.password = password_->text().toStdString();
    f.pop3Server = server_->text().trimmed().toStdString();
    f.port = static_cast<int>(ParseLeadingNumber(port_->text().toStdString()));
    f.security = static_cast<TlsMode>(security_->currentData().toInt());
    f.protocol = static_cast<MailProtocol>(protocol_->currentData().toInt());
    f.imapFolder = folder_->text().trimmed().toStdString();
    // Runs after trimming, so a folder made of blanks alone also becomes INBOX. This applies to
    // POP3 accounts too.
    if (f.imapFolder.empty()) {
        f.imapFolder = "INBOX";
    }
    f.verifyCertificate = !noVerify_->isChecked();
    f.smtpServer = smtp_->text().trimmed().toStdString();
    f.interval = static_cast<int>(ParseLeadingNumber(interval_->text().toStdString()));
    f.enabled = enabled_->isChecked();
    f.downloadBodies = bodies_->isChecked();
    f.useDefaultSound = !ownSound_->isChecked();
    // With neither wave nor beep checked the result is kSoundNone, the counterpart of the fallback
    // in Fill.
    f.soundKind = wave_->isChecked() ? kSoundWave : beep_->isChecked() ? kSoundBeep : kSoundNone;
    f.soundPath = soundPath_->text().toStdString();
    f.useCustomLogin = customLogin_->isChecked();
    f.customLogin = customLoginField_->text().toStdString();
    f.textColour = textColour_;
    f.backgroundColour = backgroundColour_;
    return f;
}

// Every check comes before the first write, so an early return has touched nothing in the list.
// The order also decides which message the user sees when several things are wrong.
bool CAccountForm::Save() {
    AccountForm f = Form();
    switch (ValidateAccountForm(f)) {
    case AccountCheck::MissingRequired:
        showMessage(Lang(325), Lang(46), kIconWarning);
        return false;
    case AccountCheck::BadAddress:
        showMessage(Lang(1280), Lang(45), kIconError);
        // The tab has to come to the front first, since a field on a hidden tab cannot show the
        // focus.
        tabs_->setCurrentIndex(0);
        email_->setFocus();
        email_->selectAll();
        return false;
    case AccountCheck::Ok:
        break;
    }
    auto& list = ProcessMailAccounts();
    // The result of the search is an index into this local copy, which stays unchanged while the
    // message is put together and shown.
    std::vector<MailAccount> accounts = list.Snapshot();
    int other = AccountCheckingMailbox(accounts, f, number_);
    if (other >= 0) {
        const MailAccount& a = accounts[static_cast<size_t>(other)];
        showMessage(OwnText(kLineMailboxTaken, {a.m_strShortName + " (" + a.m_strEmail + ")"}),
                    Lang(46), kIconWarning);
        tabs_->setCurrentIndex(0);
        server_->setFocus();
        return false;
    }
    // Add returns an index, so 0 is a success for the first account; only a negative result is a
    // failure. Change reports plain success or failure.
    bool ok = number_ < 0 ? list.Add(f) >= 0 : list.Change(number_, f);
    if (!ok) {
        // The key file could not be had: an internal error, not a user mistake.
        showMessage(OwnText(kLinePasswordNotStoredProtected), Lang(45), kIconError);
        return false;
    }
    // Comes last, so a failed account write leaves the program-wide setting alone as well. Without
    // a visit to the icon tab the stored setting is not touched.
    if (iconTabShown_) {
        CSettingsKey::WriteStringOnce(kTrayIconOnlyNewValue, FlagText(onlyNew_->isChecked()),
                                      kSettingsRoot);
    }
    return true;
}

} // namespace mornbell::mail

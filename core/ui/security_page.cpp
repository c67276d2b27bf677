/*
 * Builds the form for the lock's mode, period, password, question and answer, fills it from
 * ReadSecuritySettings and writes it back through StoreSecurityForm. The list position in mode_
 * serves directly as the mode number, both when loading and when storing. Store is a chain of
 * gates: the form is checked once, password problems are reported first, then the re-entry window
 * runs, and only then come the question's problems and the write. On a false return the page's
 * fields keep their content, so the user can correct it and try again.
 */
#include "core/ui/security_page.h"

#include "common/app_state.h"
#include "common/own_lines.h"
#include "common/ui/lang_text.h"
#include "core/security_settings.h"
#include "core/ui/security_windows.h"
#include "platform/ui/message_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace mornbell {
namespace {

constexpr int kIconWarning = 48;
constexpr int kIconError = 16;

QLineEdit* Field(QWidget* parent, int labelLine, bool masked) {
    auto* e = new QLineEdit(parent);
    e->setAccessibleName(L(labelLine));
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
    }
    return e;
}

void ClearField(QLineEdit* e) {
    e->setText(QString(e->text().size(), QChar('\0')));
    e->clear();
}

} // namespace

CSecuritySetup::CSecuritySetup(QWidget* parent, Reenter reenter)
    : SetupPage(parent), reenter_(std::move(reenter)) {
    setObjectName("CSecuritySetup");
    // Calling an empty std::function would throw, so the real window is the default.
    if (!reenter_) {
        reenter_ = [](CReentryWindow& w) { return w.exec() == QDialog::Accepted; };
    }
    auto* layout = new QVBoxLayout(this);

    mode_ = new QComboBox(this);
    mode_->setAccessibleName(L(286));
    for (int line : {287, 288, 289, 307}) {
        mode_->addItem(L(line));
    }
    minutes_ = new QLineEdit(this);
    minutes_->setValidator(new QIntValidator(0, 999999, minutes_));
    minutes_->setMaximumWidth(80);
    minutes_->setAccessibleName(L(304));
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(mode_, 1);
    modeRow->addWidget(minutes_);
    modeRow->addWidget(new QLabel(L(304), this));
    layout->addLayout(modeRow);

    mode_->setMinimumContentsLength(20);
    auto* note = new QLabel(L(290), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* form = new QFormLayout;
    password_ = Field(this, 122, true);
    question_ = Field(this, 292, false);
    answer_ = Field(this, 293, true);
    // Labels above their fields: the question's label is long, and the
    // fields keep the page's whole width in any language.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(L(122), password_);
    form->addRow(L(292), question_);
    form->addRow(L(293), answer_);
    layout->addLayout(form);

    problem_ = new QLabel(this);
    problem_->setObjectName("SecurityProblem");
    problem_->setWordWrap(true);
    // Error details are shown as they are, not read as HTML.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setStyleSheet("color: #b00000;");
    layout->addWidget(problem_);
    layout->addStretch();

    SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
    // After a failed read the fields stay empty and the list stays on its first entry.
    if (!s.ok) {
        problem_->setText(QString::fromStdString(
            OwnText(kLineSecurityPageUnreadable, {SecurityReadDetail(s.error)})));
    } else {
        mode_->setCurrentIndex(s.mode);
        minutes_->setText(QString::fromStdString(s.minutesText));
        question_->setText(QString::fromStdString(s.question));
        if (s.password.form == SecretForm::Unrecoverable) {
            problem_->setText(QString::fromStdString(OwnText(kLineStoredPasswordLost)));
        } else {
            password_->setText(QString::fromStdString(s.password.text));
        }
        // A lost answer leaves its field empty without a message, unlike a lost password.
        if (s.answer.form != SecretForm::Unrecoverable) {
            answer_->setText(QString::fromStdString(s.answer.text));
        }
    }
    problem_->setVisible(!problem_->text().isEmpty());
    // The signal is connected only below, after the index was set, so the first state has to be
    // set by hand.
    EnableFields();
    connect(mode_, &QComboBox::currentIndexChanged, this, &CSecuritySetup::EnableFields);
}

CSecuritySetup::~CSecuritySetup() {
    ClearField(password_);
    ClearField(answer_);
}

// Disabled fields keep their text, so switching the mode back and forth loses nothing, and Store
// reads them in each mode.
void CSecuritySetup::EnableFields() {
    int mode = mode_->currentIndex();
    for (QLineEdit* e : {password_, question_, answer_}) {
        e->setEnabled(mode != kModeNever);
    }
    minutes_->setEnabled(mode == kModeInactivity);
}

void CSecuritySetup::Warn(const std::string& text) {
    platform::ShowMessageBox(text, Lang(46), kIconWarning, this);
}

bool CSecuritySetup::Store() {
    SecurityForm f;
    f.mode = mode_->currentIndex();
    f.minutes = minutes_->text().toStdString();
    f.password = password_->text().toStdString();
    f.question = question_->text().toStdString();
    f.answer = answer_->text().toStdString();
    if (f.mode == kModeEveryTime) {
        g_accessUnlocked = 0;
    }
    FormCheck check = CheckSecurityForm(f);
    if (check == FormCheck::PasswordTooLong) {
        Warn(OwnText(kLinePasswordTooLong));
        return false;
    }
    if (check == FormCheck::EmptyPassword) {
        Warn(OwnText(kLineEmptyPassword, {Lang(287)}));
        return false;
    }
    // With kModeNever no re-entry is asked for. A cancelled re-entry window ends Store without a
    // message.
    if (f.mode != kModeNever) {
        CReentryWindow again(this);
        if (!reenter_(again)) {
            return false;
        }
        // Compares with what is in the password field now, and empties the re-entry field whatever
        // the result.
        if (!again.Matches(password_->text())) {
            Warn(Lang(303));
            return false;
        }
    }
    // This is still the result from before the re-entry; the two password problems have already
    // returned above.
    switch (check) {
    case FormCheck::QuestionOrAnswerEmpty:
        Warn(Lang(294));
        return false;
    case FormCheck::QuestionOrAnswerTooLong:
        Warn(OwnText(kLineQuestionTooLong));
        return false;
    case FormCheck::BadMinutes:
    case FormCheck::BadMode:
        // The validator and the list allow neither.
        return false;
    default:
        break;
    }
    StoreResult r = StoreSecurityForm(f);
    switch (r.outcome) {
    case StoreOutcome::Stored:
        // A message about unreadable old values no longer applies once new ones are stored.
        problem_->hide();
        return true;
    case StoreOutcome::PasswordNotProtected:
        platform::ShowMessageBox(OwnText(kLinePasswordNotProtected), Lang(46), kIconError, this);
        return false;
    case StoreOutcome::AnswerNotProtected:
        platform::ShowMessageBox(OwnText(kLineAnswerNotProtected), Lang(46), kIconError, this);
        return false;
    case StoreOutcome::WriteFailed:
        platform::ShowMessageBox(OwnText(kLineSecurityNotStored, {r.detail}), Lang(46), kIconError,
                                 this);
        return false;
    }
    // Reached only by an outcome outside the cases above.
    return false;
}

} // namespace mornbell

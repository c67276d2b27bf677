/*
 * Three dialogs around the lock's password: one asks for it, one asks the user's own question
 * instead, and one has it typed again before it is stored. The first two hand the entry to a
 * shared PasswordCheck, which they hold by reference and which has to outlive them. A correct
 * answer accepts the question window, and that in turn accepts the password window, so the caller
 * sees the same Accepted result either way. The third compares nothing on OK: its caller asks
 * Matches after the window has closed.
 */
#include "core/ui/security_windows.h"

#include "common/own_lines.h"
#include "common/ui/lang_text.h"
#include "core/password_check.h"
#include "platform/ui/message_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell {
namespace {

constexpr int kIconError = 16;
constexpr int kIconInformation = 64;

QLineEdit* MaskedEntry(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setEchoMode(QLineEdit::Password);
    e->setAccessibleName(name);
    return e;
}

// OK and Cancel in the language file's words.
QDialogButtonBox* OkCancel(QDialog* dialog, QPushButton*& ok) {
    // Only Cancel is connected here. Each caller connects ok itself, so that a check can run
    // before the window closes; ok is also the default button, so Enter presses it.
    auto* box = new QDialogButtonBox(dialog);
    ok = box->addButton(L(50), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(L(51), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return box;
}

// Overwrites the text of an entry before it is dropped.
void ClearEntry(QLineEdit* e) {
    e->setText(QString(e->text().size(), QChar('\0')));
    e->clear();
}

} // namespace

CPasswordWindow::CPasswordWindow(PasswordCheck& check, QWidget* parent)
    : QDialog(parent), check_(check) {
    setObjectName("PasswordWindow");
    setWindowTitle("Mornbell");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(L(296), this);
    entry_ = MaskedEntry(this, L(296));
    label->setBuddy(entry_);
    layout->addWidget(label);
    layout->addWidget(entry_);
    QDialogButtonBox* box = OkCancel(this, ok_);
    layout->addWidget(box);
    forgotten_ = new QPushButton(L(298), this);
    forgotten_->setObjectName("ForgottenPassword");
    // Keeps Enter on OK even when this button has the focus.
    forgotten_->setAutoDefault(false);
    // The question may already be on offer when the window opens, depending on the check's state.
    forgotten_->setVisible(check_.OfferQuestion());
    layout->addWidget(forgotten_);
    connect(ok_, &QPushButton::clicked, this, &CPasswordWindow::TryEntry);
    connect(forgotten_, &QPushButton::clicked, this, &CPasswordWindow::AskQuestion);
    setMinimumWidth(320);
}

// Repeats the clean-up of done() for a window destroyed without having been closed.
CPasswordWindow::~CPasswordWindow() {
    ClearEntry(entry_);
    check_.Wipe();
}

// accept() and reject() both end here, so the clean-up covers OK, Cancel and Escape alike and runs
// before exec() returns.
void CPasswordWindow::done(int result) {
    ClearEntry(entry_);
    check_.Wipe();
    QDialog::done(result);
}

void CPasswordWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    entry_->setFocus();
}

void CPasswordWindow::TryEntry() {
    std::string entry = entry_->text().toStdString();
    bool right = check_.TryPassword(entry);
    entry.assign(entry.size(), '\0');
    if (right) {
        accept();
        return;
    }
    platform::ShowMessageBox(Lang(295), Lang(46), kIconError, this);
    entry_->selectAll();
    entry_->setFocus();
    // The visibility test keeps this to the first time: the window grows by 50 pixels once, for
    // instance from 150 to 200, and not with each further failure.
    if (check_.OfferQuestion() && !forgotten_->isVisible()) {
        forgotten_->show();
        resize(width(), height() + 50);
    }
}

void CPasswordWindow::AskQuestion() {
    CQuestionWindow question(check_, this);
    if (question.exec() == QDialog::Accepted) {
        accept();
    }
}

CQuestionWindow::CQuestionWindow(const PasswordCheck& check, QWidget* parent)
    : QDialog(parent), check_(check) {
    setObjectName("QuestionWindow");
    setWindowTitle(L(301));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QString::fromStdString(check_.Question()), this);
    question->setWordWrap(true);
    // The question is stored text and is shown literally, not read as HTML.
    question->setTextFormat(Qt::PlainText);
    entry_ = new QLineEdit(this);
    entry_->setAccessibleName(L(293));
    question->setBuddy(entry_);
    layout->addWidget(question);
    layout->addWidget(entry_);
    layout->addWidget(OkCancel(this, ok_));
    connect(ok_, &QPushButton::clicked, this, &CQuestionWindow::TryAnswer);
    setMinimumWidth(320);
}

CQuestionWindow::~CQuestionWindow() {
    ClearEntry(entry_);
}

void CQuestionWindow::TryAnswer() {
    std::string entry = entry_->text().toStdString();
    PasswordCheck::Answer answer = check_.TryAnswer(entry);
    entry.assign(entry.size(), '\0');
    // Only a correct answer closes the window; after the other two results the user can try again
    // or cancel.
    switch (answer) {
    case PasswordCheck::Answer::Correct:
        platform::ShowMessageBox(Lang(299), "Mornbell", kIconInformation, this);
        accept();
        return;
    case PasswordCheck::Answer::Wrong:
        platform::ShowMessageBox(Lang(300), Lang(46), kIconError, this);
        break;
    case PasswordCheck::Answer::Unrecoverable:
        platform::ShowMessageBox(OwnText(kLineAnswerUnrecoverable), Lang(46), kIconError, this);
        break;
    }
    entry_->selectAll();
    entry_->setFocus();
}

CReentryWindow::CReentryWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("ReentryWindow");
    setWindowTitle("Mornbell");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(L(302), this);
    entry_ = MaskedEntry(this, L(302));
    label->setBuddy(entry_);
    layout->addWidget(label);
    layout->addWidget(entry_);
    QPushButton* ok = nullptr;
    layout->addWidget(OkCancel(this, ok));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(320);
}

CReentryWindow::~CReentryWindow() {
    ClearEntry(entry_);
}

// Compares before clearing, so the result is meaningful once: a second call would compare an empty
// entry.
bool CReentryWindow::Matches(const QString& password) {
    bool equal = entry_->text() == password;
    ClearEntry(entry_);
    return equal;
}

} // namespace mornbell

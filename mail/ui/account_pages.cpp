/*
 * Puts the account form into two setup pages, one that adds an account and one that changes or
 * deletes an existing one. Both let the form's Save do the checking and writing, and stop if it
 * returns false. When the accounts shown in the setup tree have changed, a page sets two shared
 * globals to request a new tree.
 */
#include "mail/ui/account_pages.h"

#include "common/language_table.h"
#include "common/ui/lang_text.h"
#include "mail/mail_account.h"
#include "mail/ui/account_form.h"
#include "setup_pages/setup_tree.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

// The tree shows the accounts by short name: after a change of the list
// it is built again and "Mail accounts." selected.
void AskForNewTree() {
    setup_pages::g_setupTreeRebuild = 1;
    setup_pages::g_setupPageToOpen = 2;
}

QLabel* Subtitle(const QWidget* form) {
    auto* label = new QLabel(form->windowTitle());
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace

CNewAccountPage::CNewAccountPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CNewAccountPage");
    auto* layout = new QVBoxLayout(this);
    form_ = new CAccountForm(-1);
    layout->addWidget(Subtitle(form_));
    layout->addWidget(form_);
}

QList<QWidget*> CNewAccountPage::NotChanges() const {
    return form_->TryOuts();
}

bool CNewAccountPage::Store() {
    if (!form_->Save()) {
        return false;
    }
    AskForNewTree();
    return true;
}

std::function<bool(QWidget*)>& CAccountPage::DeleteQuestion() {
    // The function object is static and returned by reference, so all pages share it and a
    // replacement lasts until it is set again.
    static std::function<bool(QWidget*)> ask = [](QWidget* parent) {
        // No is the default button, and any answer other than Yes leaves the account in place.
        return QMessageBox::warning(parent, L(326), L(26), QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    return ask;
}

// Copies the global index once; a later selection in the tree does not redirect this page to
// another account.
CAccountPage::CAccountPage(QWidget* parent)
    : SetupPage(parent), number_(setup_pages::g_setupAccountIndex) {
    setObjectName("CAccountPage");
    auto* layout = new QVBoxLayout(this);
    form_ = new CAccountForm(number_);
    shortName_ = form_->ShortNameField()->text().toStdString();
    layout->addWidget(Subtitle(form_));
    layout->addWidget(form_);
    auto* row = new QHBoxLayout;
    delete_ = new QPushButton(L(326));
    delete_->setObjectName("DeleteAccount");
    row->addWidget(delete_);
    row->addStretch();
    layout->addLayout(row);
    connect(delete_, &QPushButton::clicked, this, &CAccountPage::Delete);
}

QList<QWidget*> CAccountPage::NotChanges() const {
    // Deleting acts at once; it is no change to store.
    return form_->TryOuts() << delete_;
}

bool CAccountPage::Store() {
    if (!form_->Save()) {
        return false;
    }
    std::string name = form_->ShortNameField()->text().toStdString();
    // The tree shows the short name alone, so other changes need no rebuild. Remembering the new
    // name keeps a second Apply from asking for one again.
    if (name != shortName_) {
        shortName_ = name;
        AskForNewTree();
    }
    return true;
}

bool CAccountPage::Delete() {
    if (!DeleteQuestion()(this)) {
        return false;
    }
    if (!ProcessMailAccounts().Delete(number_)) {
        return false;
    }
    // From here on number_ no longer stands for this account, so the whole page is disabled before
    // anyone is told, and neither the form nor the button can act on that index.
    setEnabled(false);
    emit settled();
    AskForNewTree();
    return true;
}

} // namespace mornbell::mail

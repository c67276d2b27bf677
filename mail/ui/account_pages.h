#pragma once

#include "setup_pages/ui/setup_page.h"

#include <functional>
#include <string>

class QPushButton;

namespace mornbell::mail {

class CAccountForm;

// "Mail accounts.": the form of a new account; Apply adds it.
class CNewAccountPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CNewAccountPage(QWidget* parent = nullptr);
    bool Store() override;
    QList<QWidget*> NotChanges() const override;
    CAccountForm* Form() const { return form_; }

private:
    CAccountForm* form_;
};

// One account's page (the account of g_setupAccountIndex): Apply changes
// it, the delete button removes it after a question.
class CAccountPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CAccountPage(QWidget* parent = nullptr);
    bool Store() override;
    QList<QWidget*> NotChanges() const override;
    // Asks language line 26 with title 326; true when the account went.
    bool Delete();
    int Number() const { return number_; }
    CAccountForm* Form() const { return form_; }
    QPushButton* DeleteButton() const { return delete_; }

    // The question before deleting (true for Yes); tests replace it.
    static std::function<bool(QWidget* parent)>& DeleteQuestion();

private:
    int number_;
    std::string shortName_;
    CAccountForm* form_;
    QPushButton* delete_;
};

} // namespace mornbell::mail

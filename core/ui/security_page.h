#pragma once

#include "setup_pages/ui/setup_page.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace mornbell {

class CReentryWindow;

// The security page: the lock's mode and period, the password, the
// question and its answer. Opens with the stored values (the secrets
// recovered); Store() checks them, asks for the password once more and
// stores them in protected form.
class CSecuritySetup : public setup_pages::SetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 182;

    // `reenter` runs the re-entry window; tests replace it.
    using Reenter = std::function<bool(CReentryWindow& window)>;
    explicit CSecuritySetup(QWidget* parent = nullptr, Reenter reenter = {});
    ~CSecuritySetup() override;

    bool Store() override;

    QComboBox* Mode() const { return mode_; }
    QLineEdit* Minutes() const { return minutes_; }
    QLineEdit* Password() const { return password_; }
    QLineEdit* Question() const { return question_; }
    QLineEdit* Answer() const { return answer_; }
    // Why the stored values could not be shown (empty when they could).
    QLabel* Problem() const { return problem_; }

private:
    void EnableFields();
    void Warn(const std::string& text);

    Reenter reenter_;
    QComboBox* mode_;
    QLineEdit* minutes_;
    QLineEdit* password_;
    QLineEdit* question_;
    QLineEdit* answer_;
    QLabel* problem_;
};

} // namespace mornbell

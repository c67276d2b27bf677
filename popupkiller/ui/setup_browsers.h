#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QLabel;

namespace mornbell::popupkiller {

class PopupKiller;

// "Browsers.": which browsers' windows the killer watches, and a window
// class captured from any program by dragging the pointer onto its window.
class CSetupBrowsers : public setup_pages::SetupPage {
    Q_OBJECT
public:
    CSetupBrowsers(QWidget* parent, PopupKiller& killer);

    bool Store() override;

    // Takes the class of the window under the pointer (the end of a drag
    // from the capture area).
    void Capture();

    QCheckBox* Family(int i) const { return families_[i]; }
    QCheckBox* User() const { return user_; }
    QLabel* ClassLabel() const { return classLabel_; }
    QWidget* CaptureArea() const { return area_; }
    const std::string& CapturedClass() const { return captured_; }

private:
    void ShowClass();
    void Explain(int i);

    PopupKiller& killer_;
    QCheckBox* families_[3];
    QCheckBox* user_;
    QWidget* area_;
    QLabel* classLabel_;
    std::string captured_;
};

} // namespace mornbell::popupkiller

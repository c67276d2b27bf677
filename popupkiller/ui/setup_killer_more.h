/*
 * Declares the setup page that loads its widgets from the settings when built and writes them back
 * in Store().
 */
#pragma once

#include "setup_pages/ui/setup_page.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace mornbell::popupkiller {

class PopupKiller;

// The killer's exemptions: a held key that spares windows, and big windows.
class CSetupKillerMore : public setup_pages::SetupPage {
    Q_OBJECT
public:
    CSetupKillerMore(QWidget* parent, PopupKiller& killer);

    bool Store() override;

    QCheckBox* KeyBox() const { return keyBox_; }
    QComboBox* Key() const { return key_; }
    QCheckBox* BigBox() const { return bigBox_; }
    QSpinBox* Width() const { return width_; }
    QSpinBox* Height() const { return height_; }
    QRadioButton* AndRule() const { return and_; }
    QRadioButton* OrRule() const { return or_; }

private:
    // Held by reference, so the killer has to outlive the page.
    PopupKiller& killer_;
    QCheckBox* keyBox_;
    QComboBox* key_;
    QCheckBox* bigBox_;
    QSpinBox* width_;
    QSpinBox* height_;
    // One of these two is checked from construction on; as siblings they exclude each other.
    QRadioButton* and_;
    QRadioButton* or_;
};

} // namespace mornbell::popupkiller

#pragma once

#include "setup_pages/ui/setup_page.h"

#include <QColor>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mornbell {
class CaptionBar;
}

namespace mornbell::setup_pages {

// "Appearance of application.": the colours of the heading bars, the icons
// and names on the tabs and the centring of button captions. Everything
// takes effect at the next start.
class CAppearanceSetup : public SetupPage {
    Q_OBJECT
public:
    explicit CAppearanceSetup(QWidget* parent = nullptr);

    bool Store() override;
    QList<QWidget*> NotChanges() const override;

    enum Side { kLeft, kRight, kText };
    // Change...: the colour chooser for one colour.
    void ChooseColour(Side side);
    // Test: a new bar in the current colours over the preview's place.
    void Test();

    QColor Colour(Side side) const { return colours_[side]; }
    QCheckBox* CustomBox() const { return custom_; }
    QCheckBox* CentreBox() const { return centre_; }
    QPushButton* TestButton() const { return test_; }
    QPushButton* ChangeButton(Side side) const { return change_[side]; }
    CaptionBar* Preview() const { return preview_; }

private:
    void UpdateEnabled();
    void PaintSwatch(Side side);

    QCheckBox* custom_;
    QCheckBox* noTabIcons_;
    QCheckBox* shortPluginNames_;
    QCheckBox* noPluginVersion_;
    QCheckBox* centre_;
    QWidget* groups_[3];
    QLabel* swatch_[3];
    QPushButton* change_[3];
    QPushButton* test_;
    QVBoxLayout* previewPlace_;
    CaptionBar* preview_ = nullptr;
    QColor colours_[3];
};

} // namespace mornbell::setup_pages

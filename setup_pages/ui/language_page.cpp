/*
 * Lists the language files found in the program folder and shows the path of the one in use. The
 * button and a double click both lead to UseSelected, which passes the current row's title to
 * UseSelectedLanguage and reports the outcome. Only a stored choice changes the path shown, so the
 * label keeps matching the settings after a failure.
 */
#include "setup_pages/ui/language_page.h"

#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/root_values.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "setup_pages/language_choice.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell::setup_pages {

CLanguagePage::CLanguagePage(std::string programFolder, QWidget* parent)
    : SetupPage(parent), programFolder_(std::move(programFolder)) {
    setObjectName("CLanguagePage");
    auto* layout = new QVBoxLayout(this);
    auto* choose = new QGroupBox(L(92));
    auto* chooseLayout = new QVBoxLayout(choose);
    files_ = new QListWidget;
    files_->setObjectName("LanguageFiles");
    files_->setAccessibleName(L(92));
    for (const std::string& title : ListLanguageTitles(programFolder_)) {
        files_->addItem(QString::fromStdString(title));
    }
    chooseLayout->addWidget(files_);
    use_ = new QPushButton(L(93));
    use_->setObjectName("UseSelected");
    chooseLayout->addWidget(use_, 0, Qt::AlignLeft);
    layout->addWidget(choose, 1);

    auto* inUse = new QGroupBox(L(95));
    auto* inUseLayout = new QVBoxLayout(inUse);
    std::string inUsePath;
    // Read once here; later changes to the label come from UseSelected.
    CSettingsKey::ReadStringOnce(kLanguagePathValue, inUsePath, kSettingsRoot);
    current_ = new QLabel(QString::fromStdString(inUsePath));
    current_->setObjectName("CurrentLanguageFile");
    current_->setWordWrap(true);
    current_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inUseLayout->addWidget(current_);
    layout->addWidget(inUse);

    connect(use_, &QPushButton::clicked, this, &CLanguagePage::UseSelected);
    // The signal's item is dropped, since the first click of a double click has already made that
    // row the current one.
    connect(files_, &QListWidget::itemDoubleClicked, this, &CLanguagePage::UseSelected);
}

// The button stores the choice at once, so neither control leaves anything for Apply.
QList<QWidget*> CLanguagePage::NotChanges() const {
    return {files_, use_};
}

void CLanguagePage::UseSelected() {
    QListWidgetItem* item = files_->currentItem();
    std::string path;
    // With no current row an empty title is passed. The path is filled in by the call and used
    // only in the Stored case.
    switch (UseSelectedLanguage(
        programFolder_, item != nullptr ? item->text().toStdString() : std::string(), path)) {
    case LanguageChoice::NothingSelected:
        break;
    case LanguageChoice::Unreadable:
        Boxes().message(this, OwnText(kLineCannotReadThisFile), Lang(45), kIconError);
        break;
    case LanguageChoice::SettingsError:
        Boxes().message(this, OwnText(kLineRegistryNotWritten), OwnText(kLineCaptionError),
                        kIconError);
        break;
    case LanguageChoice::Stored:
        Boxes().message(this, Lang(94), Lang(46), kIconWarning);
        current_->setText(QString::fromStdString(path));
        break;
    }
}

} // namespace mornbell::setup_pages

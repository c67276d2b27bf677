/*
 * Builds the two settings pages of the assistant and the dialog that picks its character. Each
 * page loads the stored values in its constructor, greys what does not apply through ApplyRules,
 * and writes its fields back in Store. The character goes another way: the basic page's button
 * opens CCharacterChooser and stores the folder at once. The chooser loads its folders up front
 * into entries_, whose order matches the list rows, and a timer moves the preview through the
 * frames. Signals that report changes are connected after the stored values are in, so loading
 * does not count as an edit.
 */
#include "notify/ui/assistant_pages.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/lang_text.h"
#include "notify/agent_settings.h"
#include "notify/character_description.h"
#include "notify/ui/assistant_part.h"
#include "platform/open_web_address.h"
#include "setup_pages/ui/setup_boxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace mornbell::notify {
namespace {

// The page gets no word of the script's end; the Test and information buttons come back by this
// time alone.
constexpr int kTestLockMs = 48000;

QString Own(int line) {
    return QString::fromStdString(OwnText(line));
}

// One settings value per language line: 1216 gives "_Setup_MS_AGENT_texts_1216". The constructor
// and Store of the texts page both build the name here, so a change to it orphans texts already
// stored.
std::string CustomName(int line) {
    return "_Setup_MS_AGENT_texts_" + std::to_string(line);
}

// A check box whose long caption wraps with the page's width; a click on
// the caption ticks the box, as on a plain check box.
class CaptionLabel : public QLabel {
public:
    CaptionLabel(const QString& text, QCheckBox* box) : QLabel(text), box_(box) {
        setWordWrap(true);
        // A caption comes from a language file; as plain text, a < or & in it is shown and not
        // read as markup.
        setTextFormat(Qt::PlainText);
        // Ignored lets the caption be narrower than its text would like, so a long line wraps
        // instead of widening the page.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && box_->isEnabled()) {
            // click() and not setChecked: it emits clicked, on which the pages hang ApplyRules.
            // With setChecked the tick would change but the dependent fields would keep their old
            // state.
            box_->click();
        }
    }

private:
    QCheckBox* box_;
};

QCheckBox* WrappedCheck(const QString& text, QBoxLayout* into) {
    auto* row = new QHBoxLayout;
    auto* box = new QCheckBox;
    // The box itself has no text, so screen readers get the caption this way.
    box->setAccessibleName(text);
    auto* caption = new CaptionLabel(text, box);
    // Grey with its box.
    QObject::connect(box, &QCheckBox::stateChanged, caption,
                     [caption, box] { caption->setEnabled(box->isEnabled()); });
    row->addWidget(box, 0, Qt::AlignVCenter);
    row->addWidget(caption, 1);
    into->addLayout(row);
    return box;
}

// Asks whether a value was stored at all, which a stored "0" also satisfies. The pages use it to
// choose between stored values and defaults; a key that is not open counts as nothing stored.
bool Exists(CSettingsKey& root, const char* name) {
    std::string text;
    return root.IsOpen() && root.ReadText(name, text) != 0;
}

} // namespace

// --- the basic page -----------------------------------------------------------

CAssistantBasicPage::CAssistantBasicPage(std::string programFolder, std::function<void()> runTest,
                                         QWidget* parent)
    : SetupPage(parent), programFolder_(std::move(programFolder)), runTest_(std::move(runTest)),
      testTimer_(new QTimer(this)) {
    setObjectName("CAssistantBasicPage");
    auto* layout = new QVBoxLayout(this);
    auto* explain = new QLabel(L(1240));
    explain->setWordWrap(true);
    explain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(explain);
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note_->setObjectName("displayNote");
    const std::string why = AssistantPart::Unavailable();
    // Empty where characters can be shown, and then the note stays hidden. The fields below remain
    // usable either way.
    note_->setText(QString::fromStdString(why));
    note_->setVisible(!why.empty());
    layout->addWidget(note_);

    mail_ = WrappedCheck(L(1231), layout);
    reminders_ = WrappedCheck(L(1232), layout);
    others_ = WrappedCheck(L(1233), layout);
    think_ = WrappedCheck(L(1243), layout);
    // A plain check box, since WrappedCheck would give it a row of its own and it shares this one
    // with the two times.
    whisper_ = new QCheckBox(L(1245));
    auto* times = new QHBoxLayout;
    start_ = new QTimeEdit;
    end_ = new QTimeEdit;
    for (QTimeEdit* t : {start_, end_}) {
        t->setDisplayFormat("HH:mm");
    }
    times->addWidget(whisper_);
    times->addWidget(start_);
    times->addWidget(new QLabel(L(247)));
    times->addWidget(end_);
    times->addStretch();
    layout->addLayout(times);

    auto* characterRow = new QHBoxLayout;
    characterName_ = new QLabel;
    character_ = new QPushButton(L(1246));
    characterRow->addWidget(characterName_);
    characterRow->addWidget(character_);
    characterRow->addStretch();
    layout->addLayout(characterRow);

    auto* buttons = new QHBoxLayout;
    test_ = new QPushButton(L(1242));
    info_ = new QPushButton(L(1241));
    buttons->addWidget(test_);
    buttons->addWidget(info_);
    buttons->addStretch();
    layout->addStretch();
    layout->addLayout(buttons);

    CSettingsKey root;
    // The key may not exist yet. flag and Exists test IsOpen, so the boxes then start unticked and
    // the times take their defaults.
    root.Open(Hive::CurrentUser, kSettingsRoot);
    auto flag = [&](const char* name) { return root.IsOpen() && root.Number(name) != 0; };
    mail_->setChecked(flag(kAgentMailValue));
    reminders_->setChecked(flag(kAgentRemindersValue));
    others_->setChecked(flag(kAgentOthersValue));
    think_->setChecked(flag(kAgentThinkValue));
    whisper_->setChecked(flag(kAgentWhisperValue));
    // Store writes the whisper flag together with the four time values, so its presence stands for
    // all of them. The remainders keep QTime valid: a stored hour of 25 shows as 1, a minute of 75
    // as 15.
    if (Exists(root, kAgentWhisperValue)) {
        start_->setTime(QTime(static_cast<int>(root.Number(kAgentWhisperHour1Value)) % 24,
                              static_cast<int>(root.Number(kAgentWhisperMinute1Value)) % 60));
        end_->setTime(QTime(static_cast<int>(root.Number(kAgentWhisperHour2Value)) % 24,
                            static_cast<int>(root.Number(kAgentWhisperMinute2Value)) % 60));
    } else {
        // With nothing stored the whisper time runs overnight, from 23:00 to 08:00.
        start_->setTime(QTime(23, 0));
        end_->setTime(QTime(8, 0));
    }
    ShowCharacter();
    ApplyRules();

    connect(think_, &QCheckBox::clicked, this, &CAssistantBasicPage::ApplyRules);
    connect(whisper_, &QCheckBox::clicked, this, &CAssistantBasicPage::ApplyRules);
    // timeChanged also fires for setTime, so connecting it before the times are loaded would emit
    // changed on a page nobody has touched.
    connect(start_, &QTimeEdit::timeChanged, this, &CAssistantBasicPage::changed);
    connect(end_, &QTimeEdit::timeChanged, this, &CAssistantBasicPage::changed);
    connect(test_, &QPushButton::clicked, this, &CAssistantBasicPage::Test);
    connect(info_, &QPushButton::clicked, this, [] { platform::OpenWebAddress(InfoAddress()); });
    // The choice is written here and not in Store, so leaving the page without storing does not
    // take it back. An empty Chosen() means no row or a character with a problem, and the old
    // choice stays.
    connect(character_, &QPushButton::clicked, this, [this] {
        CCharacterChooser chooser(ResolveName(programFolder_, "Characters"), this);
        if (chooser.exec() == QDialog::Accepted && !chooser.Chosen().empty()) {
            CSettingsKey key;
            if (key.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
                key.WriteString(kAgentCharacterValue, chooser.Chosen());
            }
            ShowCharacter();
        }
    });
    // One timeout per start. Starting it again while it runs begins the whole time anew.
    testTimer_->setSingleShot(true);
    connect(testTimer_, &QTimer::timeout, this, [this] {
        test_->setEnabled(true);
        info_->setEnabled(true);
    });
}

void CAssistantBasicPage::ShowCharacter() {
    CharacterFolder f =
        InspectCharacterFolder(ResolveName(programFolder_, "Characters"), DefaultCharacterFolder());
    // A folder whose description could not be read is shown by its folder name.
    QString name = QString::fromStdString(f.described ? f.description.name : f.folder);
    characterName_->setText(Own(kLineAgentDefaultCharacter).replace("%s", name));
}

// Think mode has no voice, so whispering does not apply to it, and the times apply only to an
// enabled, ticked whisper box. The ticks themselves are left alone: with both ticked, unticking
// think brings whisper and its times back as they were.
void CAssistantBasicPage::ApplyRules() {
    whisper_->setEnabled(!think_->isChecked());
    const bool times = whisper_->isChecked() && whisper_->isEnabled();
    start_->setEnabled(times);
    end_->setEnabled(times);
}

// None of these three buttons alters anything that Store writes: two show or run something, and
// the character is stored by its own button.
QList<QWidget*> CAssistantBasicPage::NotChanges() const {
    return {test_, info_, character_};
}

// Returns false before writing anything when the key cannot be opened. Greyed fields are written
// too, so a whisper tick and its times survive a spell of think mode.
bool CAssistantBasicPage::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    auto flag = [&](const char* name, QCheckBox* b) {
        root.WriteString(name, b->isChecked() ? "1" : "0");
    };
    flag(kAgentMailValue, mail_);
    flag(kAgentRemindersValue, reminders_);
    flag(kAgentOthersValue, others_);
    flag(kAgentThinkValue, think_);
    flag(kAgentWhisperValue, whisper_);
    // Hour and minute are separate values without leading zeros: 23:05 is stored as "23" and "5".
    root.WriteString(kAgentWhisperHour1Value, std::to_string(start_->time().hour()));
    root.WriteString(kAgentWhisperMinute1Value, std::to_string(start_->time().minute()));
    root.WriteString(kAgentWhisperHour2Value, std::to_string(end_->time().hour()));
    root.WriteString(kAgentWhisperMinute2Value, std::to_string(end_->time().minute()));
    return true;
}

// Shows the information box first, then starts the script and locks the buttons until testTimer_
// runs out. Ticks changed on the page but not yet stored do not reach runTest_, which gets no
// arguments.
void CAssistantBasicPage::Test() {
    ConfirmSetup box;
    box.message = Lang(1238);
    box.title = Lang(404);
    box.iconKind = kIconInformation;
    box.buttonSet = kButtonsOk;
    box.valueName = kAgentTestInfoFlag;
    box.enlargeSteps = 5;
    setup_pages::Boxes().confirm(this, box);
    // The callback may be empty; the buttons are locked all the same.
    if (runTest_) {
        runTest_();
    }
    test_->setEnabled(false);
    info_->setEnabled(false);
    testTimer_->start(kTestLockMs);
}

// --- the texts page -------------------------------------------------------------

CAssistantTextsPage::CAssistantTextsPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CAssistantTextsPage");
    auto* layout = new QVBoxLayout(this);
    custom_ = WrappedCheck(L(1327), layout);
    list_ = new QListWidget;
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit;
    ok_ = new QPushButton(L(50));
    row->addWidget(edit_);
    row->addWidget(ok_);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    defaults_ = new QPushButton(L(914));
    info_ = new QPushButton(L(1241));
    buttons->addWidget(defaults_);
    buttons->addWidget(info_);
    buttons->addStretch();
    layout->addLayout(buttons);

    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    // Store writes this flag along with the texts, so its presence, whether "1" or "0", tells that
    // the list has to come from the settings and not from the language file.
    if (Exists(root, kAgentCustomTextsValue)) {
        custom_->setChecked(root.Number(kAgentCustomTextsValue) != 0);
        for (int line = kTextFirst; line <= kTextLast; ++line) {
            // A new string for each line, so that a missing value cannot show the text of the line
            // before it.
            std::string text;
            root.ReadText(CustomName(line), text);
            list_->addItem(QString::fromStdString(text));
        }
    } else {
        // Fills the list with the language lines and leaves the box unticked.
        Defaults();
    }
    ApplyRules();
    connect(custom_, &QCheckBox::clicked, this, &CAssistantTextsPage::ApplyRules);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when Defaults clears the list; item(-1) would be null. The edit keeps its
        // text in that case.
        if (row >= 0) {
            edit_->setText(list_->item(row)->text());
        }
    });
    // textEdited fires for typing alone. With textChanged, merely selecting a row would count as a
    // change, since that fills the edit by setText.
    connect(edit_, &QLineEdit::textEdited, this, &CAssistantTextsPage::changed);
    connect(ok_, &QPushButton::clicked, this, &CAssistantTextsPage::TakeText);
    connect(defaults_, &QPushButton::clicked, this, &CAssistantTextsPage::Defaults);
    connect(info_, &QPushButton::clicked, this, [this] {
        ConfirmSetup box;
        box.message = Lang(1329);
        box.title = Lang(404);
        box.iconKind = kIconInformation;
        box.buttonSet = kButtonsOk;
        box.enlargeSteps = 15;
        setup_pages::Boxes().confirm(this, box);
    });
}

void CAssistantTextsPage::ApplyRules() {
    const bool on = custom_->isChecked();
    // The list type is spelt out because the five pointers have different classes and could not be
    // deduced. The entries stay in the greyed list and are still stored.
    for (QWidget* w : std::initializer_list<QWidget*>{list_, edit_, ok_, defaults_, info_}) {
        w->setEnabled(on);
    }
}

// Changes the list alone; the settings keep the old texts until Store. Clearing also drops the
// selection, so TakeText does nothing until a row is current again.
void CAssistantTextsPage::Defaults() {
    list_->clear();
    for (int line = kTextFirst; line <= kTextLast; ++line) {
        list_->addItem(QString::fromStdString(Lang(line)));
    }
}

// The one way from the edit into the list. Store reads the list, so text typed but not taken with
// this button is not saved.
void CAssistantTextsPage::TakeText() {
    QListWidgetItem* item = list_->currentItem();
    if (item == nullptr) {
        return;
    }
    const std::string text = edit_->text().toStdString();
    // A refused text stays in the edit to be corrected, and the entry keeps its former text.
    if (!AcceptableCustomText(text)) {
        ConfirmSetup box;
        box.message = Lang(1328);
        box.title = Lang(46);
        box.iconKind = kIconWarning;
        box.buttonSet = kButtonsOk;
        setup_pages::Boxes().confirm(this, box);
        return;
    }
    item->setText(edit_->text());
}

QList<QWidget*> CAssistantTextsPage::NotChanges() const {
    return {ok_, custom_, defaults_, info_, edit_};
}

bool CAssistantTextsPage::Store() {
    CSettingsKey root;
    if (!root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    // Rows and language lines run in step, row 0 being kTextFirst; with 1216 as the first line,
    // row 3 is stored for 1219. The second condition keeps a longer list from writing past the
    // last line.
    for (int i = 0; i < list_->count() && kTextFirst + i <= kTextLast; ++i) {
        root.WriteString(CustomName(kTextFirst + i), list_->item(i)->text().toStdString());
    }
    // Written after the texts: on a first store that breaks off early, the flag is still missing
    // and the constructor shows the defaults, not a half-filled list.
    root.WriteString(kAgentCustomTextsValue, custom_->isChecked() ? "1" : "0");
    return true;
}

// --- the chooser ------------------------------------------------------------------

CCharacterChooser::CCharacterChooser(const std::string& charactersFolder, QWidget* parent)
    : QDialog(parent), timer_(new QTimer(this)) {
    setObjectName("CCharacterChooser");
    setWindowTitle(Own(kLineAgentChooserTitle));
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget;
    layout->addWidget(list_);
    auto* side = new QVBoxLayout;
    preview_ = new QLabel;
    preview_->setMinimumSize(120, 130);
    preview_->setAlignment(Qt::AlignCenter);
    problem_ = new QLabel;
    problem_->setWordWrap(true);
    side->addWidget(preview_);
    side->addWidget(problem_);
    auto* box = new QDialogButtonBox;
    box->addButton(L(50), QDialogButtonBox::AcceptRole);
    box->addButton(L(51), QDialogButtonBox::RejectRole);
    side->addStretch();
    side->addWidget(box);
    layout->addLayout(side);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const std::string chosen = DefaultCharacterFolder();
    // The limit is in megabytes and holds for the whole process from here on, not just for this
    // dialog. A strip that needs more fails to load and gives a null image, hence no frames.
    QImageReader::setAllocationLimit(64);
    for (const std::string& name : ListCharacterFolders(charactersFolder)) {
        CharacterFolder f = InspectCharacterFolder(charactersFolder, name);
        Entry e;
        e.folder = name;
        const CharacterAnimation* greet = f.description.Find("Greet");
        // An unusable character still gets its row, with the reason in place of a preview; Chosen
        // refuses it later.
        if (!f.Usable()) {
            e.problem =
                Own(kLineAgentCharacterErrors)
                    .replace("%s", QString::fromStdString(f.errors.empty() ? "Show, Hide, Idle"
                                                                           : f.errors.front()));
        } else if (greet != nullptr) {
            // Find points into the animations vector, so the distance from its start is the
            // animation's index, and strips is read at the same index: the third animation uses
            // strips[2].
            size_t index = static_cast<size_t>(greet - f.description.animations.data());
            QImage strip(QString::fromStdString(f.strips[index]));
            // The frames lie side by side in the strip. At a width of 128, frame 2 is copied from
            // x = 256.
            for (int k = 0; k < greet->frames && !strip.isNull(); ++k) {
                e.frames.push_back(QPixmap::fromImage(strip.copy(
                    k * f.description.width, 0, f.description.width, f.description.height)));
            }
        }
        auto* item =
            new QListWidgetItem(QString::fromStdString(f.described ? f.description.name : name));
        if (!e.frames.empty()) {
            item->setIcon(QIcon(e.frames.front()));
        }
        list_->addItem(item);
        if (name == chosen) {
            list_->setCurrentItem(item);
        }
        // One entry for each list item, in the same order. Row numbers index entries_ directly, so
        // sorting the list or skipping an item would pair names with the wrong folders.
        entries_.push_back(std::move(e));
    }
    if (entries_.empty()) {
        problem_->setText(
            Own(kLineAgentNoCharacters).replace("%s", QString::fromStdString(charactersFolder)));
    }
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        // Each character starts its greeting at the first frame.
        frame_ = 0;
        ShowPreview();
    });
    connect(timer_, &QTimer::timeout, this, [this] {
        ++frame_;
        ShowPreview();
    });
    timer_->start(120);
    // The preselected row was set before the connection above, so its first picture has to be
    // drawn by hand.
    ShowPreview();
}

void CCharacterChooser::ShowPreview() {
    int row = list_->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= entries_.size()) {
        // problem_ is left as it is here: with an empty list it carries the message that there are
        // no characters.
        preview_->clear();
        return;
    }
    const Entry& e = entries_[static_cast<size_t>(row)];
    problem_->setText(e.problem);
    if (e.frames.empty()) {
        preview_->clear();
        return;
    }
    // frame_ keeps counting, and the remainder makes the animation loop: 7 with five frames shows
    // frame 2.
    preview_->setPixmap(e.frames[static_cast<size_t>(frame_) % e.frames.size()]);
}

// Empty without a current row and for a character with a problem. The OK button accepts the dialog
// even then, so callers have to test for empty as well as for Accepted.
std::string CCharacterChooser::Chosen() const {
    int row = list_->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= entries_.size() ||
        !entries_[static_cast<size_t>(row)].problem.isEmpty()) {
        return {};
    }
    return entries_[static_cast<size_t>(row)].folder;
}

} // namespace mornbell::notify
